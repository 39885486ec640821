/*
 * Converts points between client, screen and message-parameter form and finds the window under a
 * point. The descent works in screen coordinates and converts afresh for each window it enters.
 */
#include "platform/ui/help_windows.h"

namespace kvhelp {

CPoint ClientToScreenPoint(HWND hwnd, CPoint point) {
  ClientToScreen(hwnd, &point);
  return point;
}

CPoint ScreenToClientPoint(HWND hwnd, CPoint point) {
  ScreenToClient(hwnd, &point);
  return point;
}

HWND DeepestVisibleWindowAt(HWND hwnd, CPoint screen_point) {
  HWND current = hwnd;
  // Null here means the point is outside the starting window; inside it, a window without a
  // matching child answers itself, which ends the loop below.
  if (ChildWindowFromPointEx(current, ScreenToClientPoint(current, screen_point), CWP_SKIPINVISIBLE) == nullptr)
    return nullptr;
  while (true) {
    HWND child = ChildWindowFromPointEx(current, ScreenToClientPoint(current, screen_point), CWP_SKIPINVISIBLE);
    if (child == nullptr || child == current) return current;
    current = child;
  }
}

HWND GetFocusWindow() { return GetFocus(); }

// The leading :: is needed: without it the function would call itself.
HWND GetMainWindow() { return ::GetMainWindow(); }

LPARAM PointToParam(CPoint point) {
  // Narrowing to uint16_t first keeps a negative x out of the high half: (-1, 5) packs to
  // 0x0005FFFF, and PointFromParam's int16_t casts bring back -1 and 5. Coordinates beyond 16 bits
  // are cut.
  const uint32_t packed = static_cast<uint16_t>(point.x) | (static_cast<uint32_t>(static_cast<uint16_t>(point.y)) << 16);
  return static_cast<LPARAM>(packed);
}

CPoint PointFromParam(LPARAM param) {
  return CPoint{static_cast<int16_t>(param & 0xFFFF), static_cast<int16_t>((param >> 16) & 0xFFFF)};
}

}  // namespace kvhelp
