// The two help messages of the element dialogs. The walks that send them
// (F1 on the focused control, help on a point of a window) belong to the
// message loop: platform/ui/context_help.h, included here for their users.
#pragma once

#include "platform/objcore/resources.h"
#include "platform/ui/context_help.h"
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
