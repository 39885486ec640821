#include "framework/help/help_messages.h"

#include "framework/help/help_display.h"
#include "framework/help/help_files.h"
#include "framework/help/help_windows.h"
#include "framework/module/module_instance.h"
#include "platform/ui/messages.h"

LRESULT CommandHelpOfModule(HINSTANCE instance, WPARAM wparam, LPARAM lparam) {
  if (wparam != 0) {
    ShowHelpTopic("", 0);
  } else if ((lparam & 0xFFFF) != 0xFFFF) {
    const YString file = GetModuleHelpFile(instance);
    if (lparam > 0) ShowContextHelpPopup(file, static_cast<uint32_t>(lparam), nullptr);
  }
  return 1;
}

LRESULT OnCommandHelp(WPARAM wparam, LPARAM lparam) { return CommandHelpOfModule(GetModuleInstance(), wparam, lparam); }

LRESULT OnHelpHitTest(HWND window, WPARAM, LPARAM lparam) {
  const CPoint screen = kvhelp::ClientToScreenPoint(window, kvhelp::PointFromParam(lparam));
  HWND hit = kvhelp::DeepestVisibleWindowAt(window, screen);
  return hit != nullptr ? GetDlgCtrlID(hit) : 0;
}

bool FocusWindowCommandHelp() {
  for (HWND w = kvhelp::GetFocusWindow(); w != nullptr; w = GetParent(w)) {
    const LRESULT hit = SendMessage(w, WM_HELPHITTEST, 1, 0);
    if (SendMessage(w, WM_COMMANDHELP, 1, hit) != 0) return true;
  }
  return false;
}

bool WindowCommandHelpAtPoint(HWND window, CPoint screen_point) {
  for (HWND w = kvhelp::DeepestVisibleWindowAt(window, screen_point); w != nullptr; w = GetParent(w)) {
    const LPARAM point = kvhelp::PointToParam(kvhelp::ScreenToClientPoint(w, screen_point));
    const LRESULT hit = SendMessage(w, WM_HELPHITTEST, 0, point);
    if (SendMessage(w, WM_COMMANDHELP, 0, hit) != 0) return true;
  }
  return false;
}
