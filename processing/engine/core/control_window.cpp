#include "processing/engine/core/control_window.h"

#include <utility>

#include "framework/strings/module_string.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"
#include "processing/engine/core/core_strings.h"
#include "processing/engine/core/engine_turn.h"

namespace kvprocessing {
namespace {

// The one running core's state. Only the thread of the control window
// touches it while the core runs; the engine turn keeps a second session
// out until the first has left RunCoreInControlWindow.
struct ControlState {
  YString task_text;
  HWND core = nullptr;
  UINT message = 0;
  int32_t last_progress = 0;
  UINT_PTR timer = 0;
  // True while RunCoreInControlWindow pumps: only then does the window's
  // end post the quit message that ends the loop.
  bool looping = false;
};

ControlState& State() {
  static ControlState state;
  return state;
}

TControlWindowSeams& Seams() {
  static TControlWindowSeams seams;
  return seams;
}

HWND StartCore(const char* text) { return Seams().run_task ? Seams().run_task(text) : RunTask(text); }

UINT_PTR StartTimer(HWND hwnd) {
  return Seams().set_timer ? Seams().set_timer(hwnd, kControlTimerId, 0) : SetTimer(hwnd, kControlTimerId, 0, nullptr);
}

UINT RegisterControlMessage() {
  return Seams().register_message ? Seams().register_message(kControlMessageName)
                                  : RegisterWindowMessage(kControlMessageName);
}

void OnCreate(HWND hwnd) {
  ControlState& state = State();
  state.core = StartCore(state.task_text.c_str());
  if (state.core != nullptr) {
    SetWindowText(hwnd, "Started");
  } else {
    MessageBox(nullptr, "RunProcess failed", "Fatal Error", MB_OK | MB_ICONERROR);
    PostQuitMessage(1);
  }
  state.message = RegisterControlMessage();
  if (state.message != 0) {
    state.timer = StartTimer(hwnd);
    if (state.timer != kControlTimerId) {
      // No timer: the window polls by posting itself the timer message.
      state.timer = 0;
      PostMessage(hwnd, WM_TIMER, kControlTimerId, 0);
    }
  } else {
    MessageBox(nullptr, LoadModuleString(core_strings::kNoControlMessage).c_str(), "Error",
               MB_OK | MB_ICONWARNING);
  }
}

void OnTimer(HWND hwnd) {
  ControlState& state = State();
  if (IsWindow(state.core)) {
    if (state.message != 0) {
      const LRESULT answer = SendMessage(state.core, state.message, kvproccore::kControlProgress, 0);
      if (answer != state.last_progress) {
        const uint32_t percent = static_cast<uint32_t>(answer);
        state.last_progress = percent >= 100 ? 99 : static_cast<int32_t>(percent);
        SetModuleProgress(state.last_progress);
      }
    }
    if (state.timer == 0) PostMessage(hwnd, WM_TIMER, kControlTimerId, 0);
    return;
  }
  state.last_progress = 99;
  KillTimer(hwnd, state.timer);
  PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void OnDestroy(HWND hwnd) {
  ControlState& state = State();
  KillTimer(hwnd, state.timer);
  if (state.message != 0 && state.core != nullptr)
    SendMessage(state.core, state.message, kvproccore::kControlStop, 0);
  state.core = nullptr;  // told once, whatever ends the window afterwards
  if (state.looping) PostQuitMessage(0);
}

}  // namespace

BOOL RegisterControlWindowClass() {
  if (RegisterClass(kControlWindowClass, &ControlWndProc)) return 1;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? 1 : 0;
}

BOOL UnregisterControlWindowClass() { return UnregisterClass(kControlWindowClass); }

LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_TIMER:
      OnTimer(hwnd);
      return 0;
    case WM_DESTROY:
      OnDestroy(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

int32_t RunCoreInControlWindow(const YString& task_text, const char* title, const TControlWindowCallbacks& callbacks) {
  ControlState& state = State();
  state = ControlState{};
  state.task_text = task_text;

  const HWND window = CreateWindow(kControlWindowClass, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                   CRect(0, 0, 300, 50), nullptr, 0);
  if (window == nullptr) {
    if (callbacks.no_window) callbacks.no_window();
    state = ControlState{};
    return 1;
  }
  if (callbacks.window_made) callbacks.window_made();

  state.looping = true;
  bool stop_sent = false;
  MSG msg;
  while (GetMessage(&msg) > 0) {
    if (!stop_sent && callbacks.stop_requested && callbacks.stop_requested()) {
      stop_sent = true;
      SendMessage(window, WM_DESTROY, 0, 0);
    }
    kvui::DispatchTakenMessage(&msg);
  }
  state.looping = false;
  // A stop ends the loop with the window still there (it was only told
  // to end); the core has had its stop message, so nothing is sent again.
  if (IsWindow(window)) DestroyWindow(window);
  state = ControlState{};
  return stop_sent ? 1 : 0;
}

void SetControlWindowSeams(TControlWindowSeams seams) { Seams() = std::move(seams); }

}  // namespace kvprocessing
