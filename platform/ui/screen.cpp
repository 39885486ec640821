/*
 * Holds one simulated screen for the whole process and answers the system's screen and cursor
 * calls from it. Each access takes the screen's mutex and copies values in or out, so callers
 * never hold a reference to shared state. The window presenter is kept apart in an atomic pointer
 * and runs without that mutex, so it may itself call these functions.
 */
#include "platform/ui/screen.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

struct Screen {
  std::mutex mu;
  CRect screen{0, 0, 1920, 1080};
  CRect work_area{0, 0, 1920, 1040};
  CPoint cursor;
};

// Built on first use, which C++ makes thread-safe, so static initialisers elsewhere can call in
// early.
Screen& GetScreen() {
  static Screen screen;
  return screen;
}

}  // namespace

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
  if (action != SPI_GETWORKAREA || out == nullptr) return 0;
  Screen& screen = GetScreen();
  std::lock_guard lock(screen.mu);
  *static_cast<CRect*>(out) = screen.work_area;
  return 1;
}

BOOL GetCursorPos(CPoint* point) {
  if (point == nullptr) return 0;
  Screen& screen = GetScreen();
  std::lock_guard lock(screen.mu);
  *point = screen.cursor;
  return 1;
}

BOOL SetCursorPos(int32_t x, int32_t y) {
  Screen& screen = GetScreen();
  std::lock_guard lock(screen.mu);
  const CRect& s = screen.screen;
  // Right and bottom are exclusive: on a 1920 wide screen x = 5000 becomes 1919. The inner max
  // keeps the bounds in order when the screen is empty.
  screen.cursor = CPoint{std::clamp(x, s.left, std::max(s.left, s.right - 1)),
                         std::clamp(y, s.top, std::max(s.top, s.bottom - 1))};
  return 1;
}

namespace kvui {

void SetScreen(const CRect& screen_rect, const CRect& work_area) {
  Screen& screen = GetScreen();
  std::lock_guard lock(screen.mu);
  screen.screen = screen_rect;
  screen.work_area = work_area;
}

CRect GetScreenRect() {
  Screen& screen = GetScreen();
  std::lock_guard lock(screen.mu);
  return screen.screen;
}

namespace {
std::atomic<WindowPresenter> g_window_presenter{nullptr};
}  // namespace

void SetWindowPresenter(WindowPresenter presenter) { g_window_presenter = presenter; }

void PresentWindow(HWND window) {
  // Loaded once, so the pointer tested is the one called even if another thread changes it in
  // between.
  if (WindowPresenter presenter = g_window_presenter.load()) presenter(window);
}

}  // namespace kvui

int32_t GetSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXSCREEN: return kvui::GetScreenRect().Width();
    case SM_CYSCREEN: return kvui::GetScreenRect().Height();
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
  }
}
