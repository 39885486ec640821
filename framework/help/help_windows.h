// The window walks of context help: client and screen points, the visible
// child under a point, the focused window and the application's main
// window. A child window's rectangle is taken in its parent's client
// coordinates and a top-level window's in screen coordinates; a window's
// client area is its whole rectangle.
//
// The window library cannot list a window's children or tell the focus and
// the main window yet, so those come from hooks that the host (or a test)
// sets; without them a window has no children and there is no focus and no
// main window.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/window.h"

namespace kvhelp {

struct HelpWindowHooks {
  std::function<std::vector<HWND>(HWND)> children;  // topmost first
  std::function<HWND()> focus;
  std::function<HWND()> main_window;
};
void SetHelpWindowHooks(HelpWindowHooks hooks);

CPoint ClientToScreenPoint(HWND hwnd, CPoint point);
CPoint ScreenToClientPoint(HWND hwnd, CPoint point);
// The first visible child containing the point (client coordinates of
// `parent`); `parent` itself when none does; null when the point lies
// outside `parent`.
HWND VisibleChildFromPoint(HWND parent, CPoint client_point);
// Descends from `hwnd` to the deepest visible window under the screen
// point; null when the point lies outside `hwnd`.
HWND DeepestVisibleWindowAt(HWND hwnd, CPoint screen_point);
HWND GetFocusWindow();
HWND GetMainWindow();

// A point in a message parameter: x in the low, y in the high 16 bits,
// each signed.
LPARAM PointToParam(CPoint point);
CPoint PointFromParam(LPARAM param);

}  // namespace kvhelp
