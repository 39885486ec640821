/*
 * Checks which queued messages and timers Pump and PumpUntil handle and what they leave for
 * GetMessage. Pump returns how many it handled and stops before a quit. PumpUntil goes on until
 * its condition holds or its timeout is over, and moves the virtual clock to the next timer when
 * it has to wait. A quit that either leaves behind stays in the queue until GetMessage takes it.
 */
#include <atomic>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

using DispatcherTest = VirtualClockTest;

TEST_F(DispatcherTest, PumpHandlesChainsButLeavesQuitToTheLoop) {
  RecordingHandler handler;
  handler.On(WM_DESTROY, [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(4);
    return 0;
  });
  HWND hwnd = MakeWindow(&handler);
  PostMessage(hwnd, WM_USER, 0, 0);
  PostMessage(hwnd, WM_CLOSE, 0, 0);  // destroys the window, which asks to quit
  // WM_USER and WM_CLOSE make the 2: WM_DESTROY arrives while WM_CLOSE is being handled, and the
  // quit is not taken.
  EXPECT_EQ(Pump(), 2);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Pump(), 0);
  MSG msg;
  EXPECT_EQ(GetMessage(&msg), 0);
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(DispatcherTest, PumpStopsAtAPostedQuit) {
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  PostMessage(nullptr, WM_QUIT, 0, 0);
  PostMessage(nullptr, WM_USER + 2, 0, 0);
  EXPECT_EQ(Pump(), 1);
  MSG msg;
  EXPECT_EQ(GetMessage(&msg), 0);
  // The message behind the quit comes out only after GetMessage has taken the quit.
  EXPECT_EQ(GetMessage(&msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 2);
}

TEST_F(DispatcherTest, PumpTakesEachDueTimerOnce) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 1, 0, nullptr);
  SetTimer(hwnd, 2, 30, nullptr);
  // Even a timer of 0 ms is not due until the clock moves. At 30 ms both are due, and the first
  // still fires only once.
  EXPECT_EQ(Pump(), 0);
  AdvanceClock(30);
  EXPECT_EQ(Pump(), 2);
  EXPECT_EQ(handler.WParamsOf(WM_TIMER), (std::vector<WPARAM>{1, 2}));
  DestroyWindow(hwnd);
}

TEST_F(DispatcherTest, PumpUntilMovesTheVirtualClockFromTimerToTimer) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler, "RemoteServer");
  int imports = 0;
  // The import poll: 100 ms after a handled file, else 1000 ms.
  handler.On(WM_TIMER, [&](HWND w, WPARAM, LPARAM) -> LRESULT {
    KillTimer(w, 99);
    ++imports;
    SetTimer(w, 99, imports < 3 ? 100 : 1000, nullptr);
    return 0;
  });
  SetTimer(hwnd, 99, 1000, nullptr);
  uint64_t start = ClockNowMs();
  EXPECT_TRUE(PumpUntil([&] { return imports == 4; }, 10000));
  // The first poll comes after 1000 ms, the handler then sets 100 after imports 1 and 2 and 1000
  // after import 3: 2200 ms in all.
  EXPECT_EQ(ClockNowMs() - start, 1000u + 100 + 100 + 1000);
  DestroyWindow(hwnd);
}

TEST_F(DispatcherTest, PumpUntilGivesUpAfterTheTimeout) {
  EXPECT_FALSE(PumpUntil([] { return false; }, 20));
}

TEST_F(DispatcherTest, PumpUntilLeavesAPendingQuitAndItsTimersAlone) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 1, 100, nullptr);
  PostQuitMessage(2);
  uint64_t start = ClockNowMs();
  EXPECT_FALSE(PumpUntil([] { return false; }, 20));
  // With a quit pending it gives up at once and does not even use up the 20 ms.
  EXPECT_EQ(ClockNowMs(), start);
  EXPECT_TRUE(handler.WParamsOf(WM_TIMER).empty());
  MSG msg;
  EXPECT_EQ(GetMessage(&msg), 0);
  EXPECT_EQ(msg.wParam, 2u);
  DestroyWindow(hwnd);
}

TEST_F(DispatcherTest, PumpUntilSeesPostsFromOtherThreads) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler, "SIPSyncWindow");
  std::atomic<int> delivered{0};
  handler.On(WM_USER + 1005, [&](HWND, WPARAM, LPARAM) -> LRESULT { return ++delivered; });
  std::thread transport([hwnd] {
    for (int i = 0; i < 5; ++i) PostMessage(hwnd, WM_USER + 1005, i, 0);
  });
  EXPECT_TRUE(PumpUntil([&] { return delivered == 5; }, 10000));
  transport.join();
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace kvui::testing
