// The processing core's control window: a hidden window on a session's
// worker thread that starts the core with the task text, polls its progress
// on a window timer with the registered message "EngCtrlWndMsg" and tells
// it to stop. Its state is process-wide (the task text, the core's window,
// the message id, the last progress written, the timer), so one core runs
// at a time: the caller holds the module's engine turn (engine_turn.h)
// around RunCoreInControlWindow, and the progress goes to the turn's
// module-wide progress target.
//
// The engine registers the window class once; the processing and the
// occupation-filter sessions run the core through it:
//
//   RegisterControlWindowClass();                       // the engine
//   int32_t result = RunCoreInControlWindow(task, "Processing", callbacks);
//
// The floating-point environment of the calling thread is left as found:
// unmasking exceptions, as the core's makers once did, would turn an
// invalid operation anywhere on the thread into SIGFPE.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/ystring.h"
#include "platform/ui/ui_types.h"

namespace kvprocessing {

inline constexpr const char* kControlWindowClass = "MainPROCCOREWndClass";
inline constexpr const char* kControlMessageName = "EngCtrlWndMsg";
// The window timer that polls the core.
inline constexpr UINT_PTR kControlTimerId = 10;

// Registers the class "MainPROCCOREWndClass" with ControlWndProc (TRUE also
// when it is registered already); the engine calls it once, and the
// unregistering when it goes.
BOOL RegisterControlWindowClass();
BOOL UnregisterControlWindowClass();

LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

struct TControlWindowCallbacks {
  // Asked before each message is handled; a stop tells the core once.
  std::function<bool()> stop_requested;
  // The window is up and the core was started from it (or failed to
  // start): the session shows its status text.
  std::function<void()> window_made;
  // No window could be made: the session logs why.
  std::function<void()> no_window;
};

// Runs the core on `task_text` from a control window titled `title` on the
// calling thread and pumps the thread's messages until the core has ended
// or a stop was requested. 0 when the core ended by itself (also when it
// could not start: a message box says so), 1 when no window could be made
// or a stop was requested.
int32_t RunCoreInControlWindow(const YString& task_text, const char* title, const TControlWindowCallbacks& callbacks);

// Seams for tests: how the core is started, the poll timer set and the
// control message registered. An empty member keeps the real call
// (RunTask, SetTimer, RegisterWindowMessage). Set while no core runs.
struct TControlWindowSeams {
  std::function<HWND(const char* task_text)> run_task;
  std::function<UINT_PTR(HWND hwnd, UINT_PTR id, UINT elapse_ms)> set_timer;
  std::function<UINT(const char* name)> register_message;
};
void SetControlWindowSeams(TControlWindowSeams seams);

}  // namespace kvprocessing
