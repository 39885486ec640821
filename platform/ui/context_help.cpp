/*
 * Finds the window that answers a request for help. Both walks start at one window and climb
 * through GetParent: a window first gets WM_HELPHITTEST, and its answer goes along in
 * WM_COMMANDHELP, until one returns nonzero. Shift+F1 sets a per-thread flag, which the next left
 * click, Escape or plain F1 clears.
 */
#include "platform/ui/context_help.h"

#include "platform/ui/accelerators.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Help mode lasts from Shift+F1 to the next click or Escape, on the
// thread whose loop took the key.
thread_local bool t_help_mode = false;

bool IsDown(int32_t key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

bool FocusWindowCommandHelp() {
  for (HWND w = kvhelp::GetFocusWindow(); w != nullptr; w = GetParent(w)) {
    const LRESULT hit = SendMessage(w, WM_HELPHITTEST, 1, 0);
    if (SendMessage(w, WM_COMMANDHELP, 1, hit) != 0) return true;
  }
  return false;
}

bool WindowCommandHelpAtPoint(HWND window, CPoint screen_point) {
  for (HWND w = kvhelp::DeepestVisibleWindowAt(window, screen_point); w != nullptr; w = GetParent(w)) {
    // Converted anew for each window, since a child and its parent count client coordinates from
    // different corners.
    const LPARAM point = kvhelp::PointToParam(kvhelp::ScreenToClientPoint(w, screen_point));
    const LRESULT hit = SendMessage(w, WM_HELPHITTEST, 0, point);
    if (SendMessage(w, WM_COMMANDHELP, 0, hit) != 0) return true;
  }
  return false;
}

namespace kvui {

bool TakeContextHelpMessage(const MSG* msg) {
  if (msg == nullptr) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_F1 && !IsDown(VK_CONTROL) && !IsDown(VK_MENU)) {
    if (IsDown(VK_SHIFT)) {
      t_help_mode = true;
    } else {
      t_help_mode = false;
      FocusWindowCommandHelp();
    }
    // Taken even when no window gave help.
    return true;
  }
  if (!t_help_mode) return false;
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    t_help_mode = false;
    return true;
  }
  if (msg->message == WM_LBUTTONDOWN && IsWindow(msg->hwnd)) {
    // Cleared before the windows are asked, so a help handler that pumps messages does not run in
    // help mode.
    t_help_mode = false;
    const CPoint screen = kvhelp::ClientToScreenPoint(msg->hwnd, kvhelp::PointFromParam(msg->lParam));
    WindowCommandHelpAtPoint(msg->hwnd, screen);
    return true;
  }
  return false;
}

bool IsInHelpMode() { return t_help_mode; }

}  // namespace kvui
