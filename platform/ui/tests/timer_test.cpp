/*
 * Checks window and thread timers, mostly on a virtual clock that the tests move by hand, so that
 * a timer can be tested one millisecond before and exactly at its due time without waiting. A test
 * sets a timer, moves the clock and then pumps; the timer message is only seen when the queue is
 * read. The TimerTest cases get a fresh clock from their fixture, while the plain tests at the end
 * install their own clock and leave none behind.
 */
#include <atomic>
#include <chrono>
#include <future>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

using TimerTest = VirtualClockTest;

// Empties the queue without waiting and returns the ids of the timer messages in the order they
// came. It also dispatches every message, so handlers and callbacks run as usual. Taking a timer
// message uses up that period, which is why a second call at the same clock time returns nothing.
std::vector<UINT_PTR> DueTimerIds() {
  std::vector<UINT_PTR> ids;
  MSG msg;
  while (PeekMessage(&msg, PM_REMOVE)) {
    if (msg.message == WM_TIMER) ids.push_back(msg.wParam);
    DispatchMessage(&msg);
  }
  return ids;
}

TEST_F(TimerTest, WindowTimerBecomesDueWhenTheClockPassesItsElapse) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler, "RemoteServer");
  EXPECT_EQ(SetTimer(hwnd, 99, 1000, nullptr), 99u);
  AdvanceClock(999);
  EXPECT_TRUE(DueTimerIds().empty());
  // 999 + 1 reaches the elapse exactly, and that already counts as due.
  AdvanceClock(1);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{99}));
  EXPECT_TRUE(DueTimerIds().empty()) << "one message per period";
  // Periods missed while nobody pumped give a single message, and the next
  // period counts from when it was taken.
  AdvanceClock(5000);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{99}));
  AdvanceClock(999);
  EXPECT_TRUE(DueTimerIds().empty());
  AdvanceClock(1);
  // The third period has just ended, but its message has not been taken yet, so the handler still
  // knows of two. The next line takes it.
  EXPECT_EQ(handler.WParamsOf(WM_TIMER).size(), 2u);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{99}));
  DestroyWindow(hwnd);
}

TEST_F(TimerTest, ElapseBelowTheMinimumMeansTheMinimum) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  for (UINT elapse : {0u, 1u, 9u}) {
    SCOPED_TRACE(elapse);
    // Setting the same id again replaces the timer and starts its period afresh, so each round is
    // independent of the one before.
    ASSERT_EQ(SetTimer(hwnd, 10, elapse, nullptr), 10u);
    AdvanceClock(USER_TIMER_MINIMUM - 1);
    EXPECT_TRUE(DueTimerIds().empty());
    AdvanceClock(1);
    EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{10}));
  }
  DestroyWindow(hwnd);
}

TEST_F(TimerTest, ResettingAndKillingTimers) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 99, 1000, nullptr);
  AdvanceClock(900);
  SetTimer(hwnd, 99, 100, nullptr);  // replaces: counts from now
  AdvanceClock(99);
  EXPECT_TRUE(DueTimerIds().empty());
  AdvanceClock(1);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{99}));

  EXPECT_TRUE(KillTimer(hwnd, 99));
  EXPECT_FALSE(KillTimer(hwnd, 99));
  AdvanceClock(10000);
  EXPECT_TRUE(DueTimerIds().empty());

  SetTimer(hwnd, 1, 50, nullptr);
  SetTimer(hwnd, 2, 20, nullptr);
  AdvanceClock(50);
  // Timer 2 was due at 20 and timer 1 at 50. Both are waiting at 50, and the due time decides the
  // order, not the id or the order of setting.
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{2, 1})) << "earliest due first";
  DestroyWindow(hwnd);
  AdvanceClock(1000);
  EXPECT_TRUE(DueTimerIds().empty()) << "a destroyed window's timers go with it";
  EXPECT_EQ(SetTimer(hwnd, 1, 50, nullptr), 0u);
}

// A timer callback is a plain function and can capture nothing, so it reports through these
// globals. Tests that count calls set the counter to 0 first.
std::atomic<int> g_refreshes{0};
UINT_PTR g_last_refresh_id = 0;
void RefreshTimerProc(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) {
    ++g_refreshes;
    g_last_refresh_id = id;
  }
}

// The timers are set at 0, 1500 and 3000, and the first two are killed 1500 into their 2000. At
// 4500 the last one still has 500 to go, so nothing has fired. At 5000 it fires once, with the id
// of the last timer.
TEST_F(TimerTest, ThreadTimerWithCallbackRestartsOnEachChange) {
  g_refreshes = 0;
  UINT_PTR id = 0;
  // A burst of changes: each kills the pending timer and sets a new one.
  for (int change = 0; change < 3; ++change) {
    if (id != 0) {
      EXPECT_TRUE(KillTimer(nullptr, id));
    }
    // With no window and an id of 0, SetTimer picks the id itself, and the returned value is the
    // one to kill later.
    id = SetTimer(nullptr, 0, 2000, &RefreshTimerProc);
    ASSERT_NE(id, 0u);
    AdvanceClock(1500);
    Pump();
  }
  EXPECT_EQ(g_refreshes.load(), 0);
  AdvanceClock(500);
  Pump();
  EXPECT_EQ(g_refreshes.load(), 1);
  EXPECT_EQ(g_last_refresh_id, id);
  KillTimer(nullptr, id);
}

TEST_F(TimerTest, ThreadTimerIdsAreUniqueAndOnlyTheSetterCanKillThem) {
  UINT_PTR first = SetTimer(nullptr, 0, 100, nullptr);
  UINT_PTR second = SetTimer(nullptr, 0, 100, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(SetTimer(nullptr, first, 300, nullptr), first) << "an existing thread timer is replaced";
  // Starts as true so that the false seen below must come from the other thread's call.
  BOOL killed_elsewhere = 1;
  std::thread([&] { killed_elsewhere = KillTimer(nullptr, first); }).join();
  EXPECT_FALSE(killed_elsewhere);
  EXPECT_TRUE(KillTimer(nullptr, first));
  EXPECT_TRUE(KillTimer(nullptr, second));
}

TEST_F(TimerTest, ACallbackIsOnlyCalledForATimerThatHasIt) {
  g_refreshes = 0;
  // A hand-made message carries the callback's address, but no timer 12345 was set. Dispatching
  // must look up the timer before calling, and not simply jump to the address in lparam.
  MSG forged{nullptr, WM_TIMER, 12345, reinterpret_cast<LPARAM>(&RefreshTimerProc), 0};
  DispatchMessage(&forged);
  EXPECT_EQ(g_refreshes.load(), 0);
}

TEST_F(TimerTest, TimersOfAWindowCanOnlyBeSetOnItsThread) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  UINT_PTR result = 1;
  DWORD error = 0;
  std::thread([&] {
    result = SetTimer(hwnd, 5, 100, nullptr);
    // Read inside the thread, because the last error is kept per thread.
    error = GetLastError();
  }).join();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetTimer(hwnd, 0, 100, nullptr), 0u) << "a window timer needs an id";
  DestroyWindow(hwnd);
}

TEST_F(TimerTest, GetMessageMovesAnIdleVirtualClockToTheNextTimer) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 1, 1000, nullptr);
  uint64_t start = ClockNowMs();
  MSG msg;
  // Nothing else is queued, so GetMessage moves the clock on by 1000 itself. If it waited for
  // someone to advance the clock, this single-threaded test would hang.
  ASSERT_EQ(GetMessage(&msg), 1);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(ClockNowMs(), start + 1000);
  DestroyWindow(hwnd);
}

TEST_F(TimerTest, SwitchingClocksKeepsTheTimeLeft) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 1, 1000, nullptr);
  AdvanceClock(400);
  auto other = std::make_shared<VirtualClock>(50000);
  // 400 of the 1000 have passed, so 600 remain and are carried over. The timer is due 600 after
  // the switch, whatever time the new clock shows.
  SetClock(other);
  AdvanceClock(599);
  EXPECT_TRUE(DueTimerIds().empty());
  AdvanceClock(1);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{1}));
  DestroyWindow(hwnd);
}

TEST_F(TimerTest, AdvancingMovesOnlyAVirtualClock) {
  uint64_t before = ClockNowMs();
  EXPECT_TRUE(AdvanceClock(25));
  EXPECT_EQ(ClockNowMs(), before + 25);
  SetClock(nullptr);
  EXPECT_FALSE(AdvanceClock(25));
}

// Real time that a test moves ahead: a timer a minute away is due at once,
// and a thread waiting on the clock for that minute wakes.
TEST(SkippingClockTest, SkippingAheadMakesTimersDueAndWakesThoseWaitingOnTheClock) {
  SetClock(std::make_shared<SkippingClock>());
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  SetTimer(hwnd, 5, 60000, nullptr);
  // Fixed before the thread starts, so a waiter that begins only after the skip finds its time
  // already reached.
  const uint64_t until = ClockNowMs() + 60000;
  std::promise<bool> waiting;
  std::future<bool> waited = waiting.get_future();
  std::thread waiter([&] { waiting.set_value(WaitForClock(until, [] { return false; })); });
  EXPECT_TRUE(DueTimerIds().empty());
  EXPECT_TRUE(SkipClockAhead(60000));
  EXPECT_GE(ClockNowMs(), until);
  EXPECT_EQ(DueTimerIds(), (std::vector<UINT_PTR>{5}));
  // A hang guard, never a timing: unwoken, the wait would last its minute.
  const bool woke = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(woke) << "the thread waiting on the clock slept on";
  if (woke) EXPECT_FALSE(waited.get()) << "the time came, nothing else";
  waiter.join();
  EXPECT_FALSE(AdvanceClock(1)) << "a skipping clock is no virtual clock";
  SetClock(std::make_shared<VirtualClock>(1000));
  EXPECT_FALSE(SkipClockAhead(1)) << "a virtual clock moves only by AdvanceClock";
  SetClock(nullptr);
  DestroyWindow(hwnd);
}

TEST(RealClockTimerTest, GetMessageWaitsForTheTimerWithoutSpinning) {
  SetClock(nullptr);
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  uint64_t start = ClockNowMs();
  SetTimer(hwnd, 7, 0, nullptr);
  MSG msg;
  ASSERT_EQ(GetMessage(&msg), 1);
  EXPECT_EQ(msg.message, WM_TIMER);
  // An elapse of 0 is raised to the minimum. Only a lower bound is checked, since a real thread
  // may wake late.
  EXPECT_GE(ClockNowMs() - start, USER_TIMER_MINIMUM);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace kvui::testing
