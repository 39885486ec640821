// The two help messages of the element dialogs, and the walks that send
// them: F1 on the focused control, and help on a point of a window.
#pragma once

#include "platform/objcore/resources.h"
#include "platform/ui/ui_types.h"

// WM_COMMANDHELP: a non-zero wparam opens the application help's default
// topic; otherwise a help id in lparam above 0 (and not 0xFFFF in its low
// word) shows that popup from the calling module's help file. Always 1.
LRESULT OnCommandHelp(WPARAM wparam, LPARAM lparam);
// The same for the module of `instance`.
LRESULT CommandHelpOfModule(HINSTANCE instance, WPARAM wparam, LPARAM lparam);
// WM_HELPHITTEST: the control id of the deepest visible window under the
// point of lparam (client coordinates of `window`); the window's own id
// when no child lies there; 0 when the point is outside the window.
LRESULT OnHelpHitTest(HWND window, WPARAM wparam, LPARAM lparam);
inline LRESULT HitTestControl(HWND window, WPARAM wparam, LPARAM lparam) {
  return OnHelpHitTest(window, wparam, lparam);
}

// True when the focused window or one of its parents handled help.
bool FocusWindowCommandHelp();
// True when the window under the screen point, or one of its parents,
// handled help; false at once for a point outside `window`.
bool WindowCommandHelpAtPoint(HWND window, CPoint screen_point);
