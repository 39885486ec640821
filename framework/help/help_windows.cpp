/*
 * Converts points between screen and client coordinates by summing window corners up the parent
 * chain, and finds the window under a point by descending through visible children. Children,
 * focus and main window come from one shared set of hooks, which is replaced as a whole.
 */
#include "framework/help/help_windows.h"

#include <utility>

namespace kvhelp {

namespace {

HelpWindowHooks& Hooks() {
  static HelpWindowHooks hooks;
  return hooks;
}

// The screen position of the window's client origin.
CPoint ClientOrigin(HWND hwnd) {
  CPoint origin;
  // A child's corner is relative to its parent, so the corners add up: a control at (20, 20) in a
  // container at (10, 10) in a dialog at (100, 50) starts at (130, 80).
  for (HWND w = hwnd; w != nullptr; w = GetParent(w)) {
    CRect rect;
    if (!GetWindowRect(w, &rect)) break;
    origin.x += rect.left;
    origin.y += rect.top;
  }
  return origin;
}

}  // namespace

void SetHelpWindowHooks(HelpWindowHooks hooks) { Hooks() = std::move(hooks); }

CPoint ClientToScreenPoint(HWND hwnd, CPoint point) {
  CPoint origin = ClientOrigin(hwnd);
  return CPoint{point.x + origin.x, point.y + origin.y};
}

CPoint ScreenToClientPoint(HWND hwnd, CPoint point) {
  CPoint origin = ClientOrigin(hwnd);
  return CPoint{point.x - origin.x, point.y - origin.y};
}

HWND VisibleChildFromPoint(HWND parent, CPoint client_point) {
  CRect own;
  if (!GetWindowRect(parent, &own)) return nullptr;
  if (!CRect(0, 0, own.Width(), own.Height()).PtInRect(client_point)) return nullptr;
  if (Hooks().children) {
    for (HWND child : Hooks().children(parent)) {
      CRect rect;
      // The parent test drops listed windows that are not direct children, whose rectangles would
      // be in other coordinates.
      if (GetParent(child) == parent && IsWindowVisible(child) && GetWindowRect(child, &rect) &&
          rect.PtInRect(client_point)) {
        return child;
      }
    }
  }
  return parent;
}

HWND DeepestVisibleWindowAt(HWND hwnd, CPoint screen_point) {
  HWND current = hwnd;
  // Tested before the descent so that a point outside the starting window gives null.
  if (VisibleChildFromPoint(current, ScreenToClientPoint(current, screen_point)) == nullptr) return nullptr;
  while (true) {
    HWND child = VisibleChildFromPoint(current, ScreenToClientPoint(current, screen_point));
    if (child == nullptr || child == current) return current;
    current = child;
  }
}

HWND GetFocusWindow() { return Hooks().focus ? Hooks().focus() : nullptr; }

HWND GetMainWindow() { return Hooks().main_window ? Hooks().main_window() : nullptr; }

LPARAM PointToParam(CPoint point) {
  // The uint16_t casts keep a negative x from spreading its sign bits into y's half: (-5, 10)
  // packs as 0x000AFFFB.
  const uint32_t packed = static_cast<uint16_t>(point.x) | (static_cast<uint32_t>(static_cast<uint16_t>(point.y)) << 16);
  return static_cast<LPARAM>(packed);
}

CPoint PointFromParam(LPARAM param) {
  return CPoint{static_cast<int16_t>(param & 0xFFFF), static_cast<int16_t>((param >> 16) & 0xFFFF)};
}

}  // namespace kvhelp
