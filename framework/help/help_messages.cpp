/*
 * Answers the two help messages: a command opens the application help or hands the module's own
 * help file to the popup, and a hit test turns a client point into a control id through the kvhelp
 * window walk.
 */
#include "framework/help/help_messages.h"

#include "framework/help/help_display.h"
#include "framework/help/help_files.h"
#include "framework/module/module_instance.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/messages.h"

LRESULT CommandHelpOfModule(HINSTANCE instance, WPARAM wparam, LPARAM lparam) {
  if (wparam != 0) {
    ShowHelpTopic("", 0);
  } else if ((lparam & 0xFFFF) != 0xFFFF) {
    const YString file = GetModuleHelpFile(instance);
    // The low-word test lets other negative values such as -2 through; this one stops them before
    // the cast to unsigned.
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
