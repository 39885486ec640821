// Context help as the message loop gives it, the way the class library's
// application does: F1 asks the focused window and then each of its parents
// for help (FocusWindowCommandHelp); Shift+F1 puts the thread in help mode,
// where the next left click asks the window under it and then its parents
// (WindowCommandHelpAtPoint), and Escape leaves help mode. The windows
// answer WM_HELPHITTEST and WM_COMMANDHELP (the modules' dialogs and lists
// show their help there).
#pragma once

#include <cstdint>

#include "platform/ui/ui_types.h"

// True when the focused window or one of its parents handled help.
bool FocusWindowCommandHelp();
// True when the window under the screen point, or one of its parents,
// handled help; false at once for a point outside `window`.
bool WindowCommandHelpAtPoint(HWND window, CPoint screen_point);

namespace kvui {

// What the message loop does with a message for context help, after the
// windows' PreTranslateMessage (and so their accelerators) let it pass:
// plain F1 and Shift+F1 (WM_KEYDOWN, the held modifiers as the keyboard
// has them), and in help mode the left click (WM_LBUTTONDOWN to the window
// under the pointer, lparam the point in its client coordinates), whose
// help is that window's or a parent's, and Escape. True when help took the
// message; it then goes no further.
bool TakeContextHelpMessage(const MSG* msg);
// Whether the calling thread is in help mode (a screen shows the help
// cursor and hands it the next click).
bool IsInHelpMode();

}  // namespace kvui
