// The window walks of context help, over the window library's coordinates
// (a child's rectangle is in its parent's client coordinates; a window's
// client area is its whole rectangle).
#pragma once

#include "platform/ui/window.h"

namespace kvhelp {

CPoint ClientToScreenPoint(HWND hwnd, CPoint point);
CPoint ScreenToClientPoint(HWND hwnd, CPoint point);
// Descends from `hwnd` to the deepest visible window under the screen
// point; null when the point lies outside `hwnd`.
HWND DeepestVisibleWindowAt(HWND hwnd, CPoint screen_point);
// The focused window of the calling thread.
HWND GetFocusWindow();
// The main window of the calling thread's application object; the owner of
// help and shell windows that are given none.
HWND GetMainWindow();

// A point in a message parameter: x in the low, y in the high 16 bits,
// each signed.
LPARAM PointToParam(CPoint point);
CPoint PointFromParam(LPARAM param);

}  // namespace kvhelp
