/*
 * Walks the window tree to convert points and to list or hit-test children, and keeps the handles
 * of the focus, main and foreground windows. The tree functions read the shared window records
 * under the state lock. The kept handles are not cleared here when their window goes; the getters
 * pass them through IsWindow and answer null for a dead one.
 */
#include <atomic>

#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"

using namespace kvui::detail;

namespace {

// The screen position of the window's client origin; false for an unknown
// window or one below an unknown parent.
bool ClientOrigin(State& state, HWND hwnd, CPoint* origin) {
  *origin = CPoint{};
  // A null handle skips the loop and succeeds with origin (0, 0), so converting for it leaves the
  // point unchanged.
  for (HWND each = hwnd; each != nullptr;) {
    Window* window = FindWindowRecord(state, each);
    if (window == nullptr) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Each rectangle is relative to its parent, so the sum is the screen position: a child at (10,
    // 20) in a top-level window at (100, 50) gives (110, 70).
    origin->x += window->rect.left;
    origin->y += window->rect.top;
    each = window->parent;
  }
  return true;
}

BOOL ShiftPoint(HWND hwnd, CPoint* point, int32_t sign) {
  if (point == nullptr) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& state = GetState();
  Lock lock(state.mu);
  CPoint origin;
  if (!ClientOrigin(state, hwnd, &origin)) return 0;
  point->x += sign * origin.x;
  point->y += sign * origin.y;
  return 1;
}

thread_local HWND t_focus = nullptr;
thread_local HWND t_main_window = nullptr;
std::atomic<HWND> g_app_main_window{nullptr};

}  // namespace

BOOL ClientToScreen(HWND hwnd, CPoint* point) { return ShiftPoint(hwnd, point, 1); }

BOOL ScreenToClient(HWND hwnd, CPoint* point) { return ShiftPoint(hwnd, point, -1); }

std::vector<HWND> GetChildWindows(HWND parent) {
  std::vector<HWND> children;
  // Top-level windows have a null parent, so without this test they would be listed as children of
  // null.
  if (parent == nullptr) return children;
  State& state = GetState();
  Lock lock(state.mu);
  for (auto& [value, window] : state.windows) {
    if (window.parent == parent && !window.destroying) children.push_back(HandleFromValue(value));
  }
  return children;
}

HWND ChildWindowFromPointEx(HWND parent, CPoint point, UINT flags) {
  State& state = GetState();
  Lock lock(state.mu);
  Window* own = FindWindowRecord(state, parent);
  if (own == nullptr) {
    SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The point is relative to the parent's own corner, so only the parent's size counts: a
  // rectangle (100, 50, 300, 150) is tested as (0, 0, 200, 100).
  if (!CRect(0, 0, own->rect.Width(), own->rect.Height()).PtInRect(point)) return nullptr;
  // The window map is in creation order, which is the children's z-order.
  for (auto& [value, window] : state.windows) {
    if (window.parent != parent || window.destroying) continue;
    if ((flags & CWP_SKIPINVISIBLE) != 0 && !window.visible) continue;
    if (window.rect.PtInRect(point)) return HandleFromValue(value);
  }
  return parent;
}

HWND SetFocus(HWND hwnd) {
  if (hwnd != nullptr) {
    State& state = GetState();
    Lock lock(state.mu);
    Window* window = FindWindowRecord(state, hwnd);
    if (window == nullptr || window->destroying) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (window->owner != CurrentQueueIfAny(lock)) {
      SetLastErrorCode(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  HWND previous = GetFocus();
  t_focus = hwnd;
  return previous;
}

// Handles are never reused, so a focus that names a window gone is simply
// no focus.
HWND GetFocus() { return IsWindow(t_focus) ? t_focus : nullptr; }

HWND GetMainWindow() {
  // The choice comes before the liveness test: a thread whose own main window is gone gets null,
  // not the application's.
  HWND hwnd = t_main_window != nullptr ? t_main_window : g_app_main_window.load();
  return IsWindow(hwnd) ? hwnd : nullptr;
}

void SetMainWindow(HWND hwnd) { t_main_window = hwnd; }

void SetAppMainWindow(HWND hwnd) { g_app_main_window.store(hwnd); }

namespace {
std::atomic<HWND> g_top_window{nullptr};
}  // namespace

BOOL BringWindowToTop(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    kvui::detail::SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  for (HWND parent = GetParent(hwnd); parent != nullptr; parent = GetParent(hwnd)) hwnd = parent;
  g_top_window.store(hwnd);
  return 1;
}

HWND GetForegroundWindow() {
  HWND hwnd = g_top_window.load();
  return IsWindow(hwnd) ? hwnd : nullptr;
}
