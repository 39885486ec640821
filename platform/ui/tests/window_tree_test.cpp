/*
 * Follows windows from creation to destruction: their attributes, lookup by class and title,
 * position and visibility, and the rule that the thread which made a window owns it. A recording
 * handler shows which messages arrive and in what order. Handlers are local to the tests, so
 * windows are destroyed before the test ends, usually through the top one, which takes its
 * children with it.
 */
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

using WindowTreeTest = VirtualClockTest;

TEST_F(WindowTreeTest, CreateDeliversCreateAndKeepsAttributes) {
  RecordingHandler handler;
  HWND parent = CreateWindow("Frame", "Main", WS_VISIBLE, CRect(5, 6, 105, 56), nullptr, 0, &handler);
  HWND child = MakeWindow(&handler, "SIPSyncWindow", parent, -1);
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(parent, child);
  // One message for each of the two windows. The parent is told nothing extra about its new child.
  EXPECT_EQ(handler.Messages(), (std::vector<UINT>{WM_CREATE, WM_CREATE}));
  EXPECT_TRUE(IsWindow(child));
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetParent(parent), nullptr);
  // Control ids are signed, so -1 comes back as it was given.
  EXPECT_EQ(GetDlgCtrlID(child), -1);
  CRect rect;
  ASSERT_TRUE(GetWindowRect(parent, &rect));
  EXPECT_EQ(rect, CRect(5, 6, 105, 56));
  char title[64];
  EXPECT_EQ(GetWindowText(child, title, sizeof title), 13);
  EXPECT_STREQ(title, "SIPSyncWindow");
  // A buffer of 4 has room for three characters and the terminating zero. The result counts only
  // the characters copied.
  EXPECT_EQ(GetWindowText(child, title, 4), 3);
  EXPECT_STREQ(title, "SIP");
  DestroyWindow(parent);
}

TEST_F(WindowTreeTest, AWindowKeepsItsSmallAndBigIconsAndAnswersTheOneReplaced) {
  HWND w = CreateWindow(nullptr, "w", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0, DefWindowProc);
  ASSERT_NE(w, nullptr);
  const LPARAM first = 0x1230, second = 0x4560, big = 0x7890;
  EXPECT_EQ(SendMessage(w, WM_GETICON, ICON_SMALL, 0), 0) << "none at first";
  EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_SMALL, first), 0);
  // Answers 0 although a small icon is set, because the small and big icons are kept separately.
  EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_BIG, big), 0);
  EXPECT_EQ(SendMessage(w, WM_SETICON, ICON_SMALL, second), first) << "the replaced icon, for its giver to free";
  EXPECT_EQ(SendMessage(w, WM_GETICON, ICON_SMALL, 0), second);
  EXPECT_EQ(SendMessage(w, WM_GETICON, ICON_BIG, 0), big);
  // 7 names neither icon, so nothing is stored and the query after it also answers 0.
  EXPECT_EQ(SendMessage(w, WM_SETICON, 7, first), 0) << "no such icon";
  EXPECT_EQ(SendMessage(w, WM_GETICON, 7, 0), 0);
  DestroyWindow(w);
}

TEST_F(WindowTreeTest, CreateAnsweredWithMinusOneFails) {
  RecordingHandler handler;
  handler.On(WM_CREATE, [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; });
  EXPECT_EQ(MakeWindow(&handler), nullptr);
  // A refused window still gets WM_DESTROY, so a handler that acquired something in WM_CREATE has
  // its usual place to release it.
  EXPECT_EQ(handler.Messages(), (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
  EXPECT_EQ(FindWindow(nullptr, "w"), nullptr);
}

TEST_F(WindowTreeTest, DestroyReachesTheParentBeforeItsChildrenAndWhileAllExist) {
  std::vector<std::string> order;
  // Four of these share one list, so the list shows the order across windows. Answering 0 to
  // everything also lets WM_CREATE succeed.
  struct Named : IWindowHandler {
    Named(std::vector<std::string>* o, std::string n) : order(o), name(std::move(n)) {}
    std::vector<std::string>* order;
    std::string name;
    bool existed_in_destroy = false;
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) override {
      if (msg == WM_DESTROY) {
        order->push_back(name);
        // Checked during the message itself, as the handle is dead by the time DestroyWindow
        // returns.
        existed_in_destroy = IsWindow(hwnd);
      }
      return 0;
    }
  };
  Named top(&order, "top"), mid(&order, "mid"), leaf(&order, "leaf"), other(&order, "other");
  HWND h_top = CreateWindow(nullptr, "top", 0, {}, nullptr, 0, &top);
  HWND h_mid = CreateWindow(nullptr, "mid", WS_CHILD, {}, h_top, 1, &mid);
  HWND h_leaf = CreateWindow(nullptr, "leaf", WS_CHILD, {}, h_mid, 2, &leaf);
  // Outside the tree being destroyed, to show that the destruction stops at its edges.
  HWND h_other = CreateWindow(nullptr, "other", 0, {}, nullptr, 0, &other);

  ASSERT_TRUE(DestroyWindow(h_top));
  EXPECT_EQ(order, (std::vector<std::string>{"top", "mid", "leaf"}));
  EXPECT_TRUE(top.existed_in_destroy && mid.existed_in_destroy && leaf.existed_in_destroy);
  EXPECT_FALSE(IsWindow(h_top) || IsWindow(h_mid) || IsWindow(h_leaf));
  EXPECT_TRUE(IsWindow(h_other));
  // A stale handle stays dead: handles are never given out again.
  EXPECT_FALSE(DestroyWindow(h_mid));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(h_other);
}

TEST_F(WindowTreeTest, DestroyingAgainInsideDestroyDeliversOnce) {
  RecordingHandler handler;
  handler.On(WM_DESTROY, [](HWND hwnd, WPARAM, LPARAM) -> LRESULT {
    // The window is already being destroyed at this point. The nested call must not deliver
    // WM_DESTROY again, or this reaction would call itself without end.
    DestroyWindow(hwnd);
    return 0;
  });
  HWND hwnd = MakeWindow(&handler);
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(handler.WParamsOf(WM_DESTROY).size(), 1u);
}

TEST_F(WindowTreeTest, FindWindowMatchesClassAndTitleInCreationOrder) {
  RecordingHandler handler;
  HWND main = CreateWindow("Frame", "Main", 0, {}, nullptr, 0, &handler);
  HWND first = CreateWindow("AfxWnd", "RemoteServer", WS_CHILD, {}, main, -1, &handler);
  HWND second = CreateWindow("Other", "RemoteServer", WS_CHILD, {}, main, -1, &handler);
  // A null class or title matches anything. Two windows carry this title and the one created first
  // wins. Both are children of another window, so the search is not limited to windows without a
  // parent.
  EXPECT_EQ(FindWindow(nullptr, "RemoteServer"), first);
  EXPECT_EQ(FindWindow("Other", "RemoteServer"), second);
  EXPECT_EQ(FindWindow("Frame", nullptr), main);
  EXPECT_EQ(FindWindow("Frame", "RemoteServer"), nullptr);
  SetWindowText(second, "Renamed");
  EXPECT_EQ(FindWindow("Other", "Renamed"), second);
  DestroyWindow(first);
  // The second window no longer matches, since the search uses the current title and not the one
  // given at creation.
  EXPECT_EQ(FindWindow(nullptr, "RemoteServer"), nullptr);
  DestroyWindow(main);
}

// The first WM_CREATE is answered with 1, which unlike -1 lets creation go on. Other messages go
// to the default procedure, which the test relies on for WM_CLOSE.
LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  static int creates = 0;
  if (msg == WM_CREATE) return ++creates;
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(WindowTreeTest, RegisteredClassGivesItsProcedure) {
  ASSERT_TRUE(RegisterClass("MainPROCCOREWndClass", &CountingProc));
  EXPECT_FALSE(RegisterClass("MainPROCCOREWndClass", &CountingProc));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // No handler is passed, so the procedure comes from the class. Without WS_VISIBLE the window
  // starts hidden.
  HWND hwnd = CreateWindow("MainPROCCOREWndClass", "Processing", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           CRect(0, 0, 300, 50), nullptr, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // The default procedure turns WM_CLOSE into destruction.
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  // With no handler and no registered class there is no procedure to use, so creation fails.
  // Elsewhere in these tests unregistered class names work because a handler is given.
  EXPECT_EQ(CreateWindow("NoSuchClass", "x", 0, {}, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // Frees the name again, so the first registration also succeeds when the test is repeated in the
  // same process.
  EXPECT_TRUE(UnregisterClass("MainPROCCOREWndClass"));
}

TEST_F(WindowTreeTest, PositionVisibilityAndMinimisedState) {
  RecordingHandler handler;
  HWND parent = CreateWindow(nullptr, "p", 0, CRect(0, 0, 100, 100), nullptr, 0, &handler);
  HWND child = CreateWindow(nullptr, "c", WS_CHILD | WS_VISIBLE, CRect(10, 10, 30, 40), parent, 0, &handler);
  EXPECT_FALSE(IsWindowVisible(child)) << "a hidden parent hides its child";
  // ShowWindow answers whether the window was visible before the call, not whether the call
  // worked: false here, true for the later calls on a shown parent.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));

  CRect rect;
  SetWindowPos(child, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  GetWindowRect(child, &rect);
  // The zero size is ignored and the window keeps its 20 x 30, so the right and bottom edges
  // become 50 + 20 and 60 + 30.
  EXPECT_EQ(rect, CRect(50, 60, 70, 90));
  SetWindowPos(child, nullptr, 0, 0, 5, 6, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(child, &rect);
  // Now the zero position is ignored, and 5 x 6 is measured from (50, 60).
  EXPECT_EQ(rect, CRect(50, 60, 55, 66));
  SetWindowPos(child, nullptr, 1, 2, 3, 4, SWP_NOZORDER | SWP_HIDEWINDOW);
  GetWindowRect(child, &rect);
  // The last two arguments are a width and a height, so the edges are 1 + 3 and 2 + 4.
  EXPECT_EQ(rect, CRect(1, 2, 4, 6));
  EXPECT_FALSE(IsWindowVisible(child));

  EXPECT_TRUE(ShowWindow(parent, SW_SHOWMINIMIZED));
  EXPECT_TRUE(IsIconic(parent));
  ShowWindow(parent, SW_SHOW);
  EXPECT_TRUE(IsIconic(parent)) << "plain show keeps the minimised state";
  ShowWindow(parent, SW_RESTORE);
  EXPECT_FALSE(IsIconic(parent));
  // True because a minimised window still counted as visible and restoring it kept it so.
  EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(parent));
  DestroyWindow(parent);
}

TEST_F(WindowTreeTest, OnlyTheOwningThreadDestroysAWindow) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  // Starts as true, so the refusal has to come from the call. The error is read on the same
  // thread, because each thread has its own.
  BOOL destroyed = 1;
  DWORD error = 0;
  std::thread([&] {
    destroyed = DestroyWindow(hwnd);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(hwnd);
}

TEST_F(WindowTreeTest, WindowsOfAnEndedThreadAreGone) {
  RecordingHandler handler;
  HWND hwnd = nullptr;
  std::thread([&] { hwnd = MakeWindow(&handler, "worker window"); }).join();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow(nullptr, "worker window"), nullptr);
  // The windows are dropped without WM_DESTROY, so cleanup placed in that message does not run
  // when a thread simply ends.
  EXPECT_EQ(handler.Messages(), (std::vector<UINT>{WM_CREATE}))
      << "no procedure runs after its thread has ended";
}

}  // namespace
}  // namespace kvui::testing
