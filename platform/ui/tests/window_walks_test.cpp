/*
 * Checks the functions that walk the window tree, such as child lists, hit tests and point
 * conversion, and the state kept for each thread, such as focus, main window and wait cursor. The
 * fixture builds a dialog with three direct children and one grandchild. Child rectangles are
 * relative to the parent, and the order of creation sets the order from top to bottom.
 */
#include <thread>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

// A dialog at (100, 50) with a visible control at (10, 10)-(110, 30), a
// hidden one overlapping it below, and a visible one inside the control's
// own child area further down.
class WindowWalksTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    // The base comes first here and last in TearDown, so the virtual clock is in place for the
    // whole life of the windows.
    VirtualClockTest::SetUp();
    dialog_ = CreateWindow("Dialog", "d", WS_POPUP | WS_VISIBLE, CRect(100, 50, 500, 350), nullptr, 1, &handler_);
    first_ = CreateWindow("Button", "a", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 30), dialog_, 2, &handler_);
    hidden_ = CreateWindow("Button", "b", WS_CHILD, CRect(10, 20, 110, 60), dialog_, 3, &handler_);
    // The same rectangle as the hidden window above it, so a hit test there depends only on
    // whether hidden windows are skipped.
    below_ = CreateWindow("Button", "c", WS_CHILD | WS_VISIBLE, CRect(10, 20, 110, 60), dialog_, 4, &handler_);
    inner_ = CreateWindow("Static", "e", WS_CHILD | WS_VISIBLE, CRect(5, 5, 15, 15), first_, 5, &handler_);
  }
  void TearDown() override {
    // A test may have destroyed the dialog already. Otherwise this takes all its children along
    // while the handler still exists.
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    VirtualClockTest::TearDown();
  }
  RecordingHandler handler_;
  HWND dialog_ = nullptr, first_ = nullptr, hidden_ = nullptr, below_ = nullptr, inner_ = nullptr;
};

TEST_F(WindowWalksTest, ChildrenAreListedTopmostFirstAndOnlyOneLevelDeep) {
  // The grandchild is missing because its parent is the first button, not the dialog. The hidden
  // child is listed like the others.
  EXPECT_EQ(GetChildWindows(dialog_), (std::vector<HWND>{first_, hidden_, below_}));
  EXPECT_EQ(GetChildWindows(inner_), std::vector<HWND>{});
  DestroyWindow(hidden_);
  EXPECT_EQ(GetChildWindows(dialog_), (std::vector<HWND>{first_, below_}));
  EXPECT_TRUE(GetChildWindows(reinterpret_cast<HWND>(0x7FFF0)).empty());
}

TEST_F(WindowWalksTest, ChildFromPointTakesTheTopmostChildUnderThePoint) {
  // Points are relative to the dialog, which is 400 wide and 300 high, so x = 400 is just outside.
  // The point (20, 25) lies in the first button, which covers y from 10 to 30, and also in the two
  // windows that start at y = 20.
  const struct {
    CPoint point;
    UINT flags;
    HWND expected;
  } cases[] = {
      {{20, 15}, CWP_SKIPINVISIBLE, first_},
      {{20, 40}, CWP_SKIPINVISIBLE, below_},   // the hidden one is passed over
      {{20, 40}, CWP_ALL, hidden_},            // ... unless asked for
      {{20, 25}, CWP_SKIPINVISIBLE, first_},   // overlap: the topmost wins
      {{300, 200}, CWP_SKIPINVISIBLE, dialog_},  // no child: the window itself
      {{400, 10}, CWP_SKIPINVISIBLE, nullptr},   // right edge is outside
      {{-1, 10}, CWP_SKIPINVISIBLE, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChildWindowFromPointEx(dialog_, c.point, c.flags), c.expected) << c.point.x << "," << c.point.y;
  }
}

TEST_F(WindowWalksTest, ChildFromPointTestsTheChildOwnVisibilityNotItsParents) {
  // IsWindowVisible would now answer false for every child. The hit test looks only at the child's
  // own visible state and still finds it.
  ShowWindow(dialog_, SW_HIDE);
  EXPECT_EQ(ChildWindowFromPointEx(dialog_, CPoint{20, 15}, CWP_SKIPINVISIBLE), first_);
}

TEST_F(WindowWalksTest, PointsConvertAlongTheChainOfParents) {
  CPoint point{1, 2};
  ASSERT_TRUE(ClientToScreen(inner_, &point));
  // The offsets of the dialog, the button and the inner window add up to (115, 65), and the point
  // itself makes it (116, 67).
  EXPECT_EQ(point, (CPoint{100 + 10 + 5 + 1, 50 + 10 + 5 + 2}));
  ASSERT_TRUE(ScreenToClient(inner_, &point));
  EXPECT_EQ(point, (CPoint{1, 2}));
  point = CPoint{0, 0};
  ASSERT_TRUE(ScreenToClient(dialog_, &point));
  EXPECT_EQ(point, (CPoint{-100, -50}));

  // Destroying the button destroys the inner window with it, so the handle used below is dead.
  DestroyWindow(first_);
  point = CPoint{1, 2};
  SetLastError(0);
  EXPECT_FALSE(ClientToScreen(inner_, &point));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(point, (CPoint{1, 2}));  // untouched on failure
  EXPECT_FALSE(ClientToScreen(dialog_, nullptr));
}

TEST_F(WindowWalksTest, FocusBelongsToTheThreadAndGoesWithItsWindow) {
  EXPECT_EQ(SetFocus(first_), nullptr);
  // SetFocus answers the window that had the focus before, or null if there was none.
  EXPECT_EQ(SetFocus(below_), first_);
  EXPECT_EQ(GetFocus(), below_);

  // Set to something other than null, so the nulls checked below must have been written by the
  // thread.
  HWND seen_by_other = reinterpret_cast<HWND>(1);
  HWND taken_by_other = reinterpret_cast<HWND>(1);
  DWORD error = 0;
  std::thread other([&] {
    seen_by_other = GetFocus();
    taken_by_other = SetFocus(first_);
    error = GetLastError();
  });
  other.join();
  EXPECT_EQ(seen_by_other, nullptr);
  EXPECT_EQ(taken_by_other, nullptr);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetFocus(), below_);

  DestroyWindow(below_);
  // The focus is cleared and does not pass to a sibling or to the parent.
  EXPECT_EQ(GetFocus(), nullptr);
  SetFocus(first_);
  EXPECT_EQ(SetFocus(nullptr), first_);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(WindowWalksTest, MainWindowIsTheThreadsOwnElseTheApplications) {
  SetAppMainWindow(dialog_);
  EXPECT_EQ(GetMainWindow(), dialog_);
  HWND worker_sees = nullptr;
  std::thread([&] { worker_sees = GetMainWindow(); }).join();
  // The worker has set no main window of its own, so it gets the application's.
  EXPECT_EQ(worker_sees, dialog_);

  SetMainWindow(first_);
  EXPECT_EQ(GetMainWindow(), first_);
  std::thread([&] { worker_sees = GetMainWindow(); }).join();
  // The window set on the test thread is not seen by the worker, which still gets the dialog.
  EXPECT_EQ(worker_sees, dialog_);

  // With its own window cleared, this thread falls back to the application's window. That one has
  // been destroyed, so the answer is null and not a dead handle.
  SetMainWindow(nullptr);
  DestroyWindow(dialog_);
  EXPECT_EQ(GetMainWindow(), nullptr);
  SetAppMainWindow(nullptr);
}

TEST(WaitCursorTest, HoldersNestPerThread) {
  EXPECT_EQ(WaitCursorDepth(), 0);
  {
    CWaitCursorHolder outer;
    {
      CWaitCursorHolder inner;
      EXPECT_EQ(WaitCursorDepth(), 2);
      int32_t other_thread = -1;
      // The holders on the test thread do not count here. The -1 before it shows that the 0 was
      // really written by the other thread.
      std::thread([&] { other_thread = WaitCursorDepth(); }).join();
      EXPECT_EQ(other_thread, 0);
    }
    EXPECT_EQ(WaitCursorDepth(), 1);
  }
  EXPECT_EQ(WaitCursorDepth(), 0);
}

}  // namespace
}  // namespace kvui::testing
