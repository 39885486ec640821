// A worker thread with its own hidden control window, message loop and
// polling timer, talking to a window of another thread through a registered
// message: the shape of the processing core's control loop.
#include <atomic>
#include <future>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

// Shared by both threads. `window` is atomic because the worker reads it while the core thread
// runs; `progress` and `told_to_stop` change in CoreWndProc on the core thread, and a test reads
// them after joining it.
struct Core {
  UINT control = RegisterWindowMessage("EngCtrlWndMsg");
  std::atomic<HWND> window{nullptr};
  int progress = 0;
  bool told_to_stop = false;
};
Core* g_core = nullptr;

// The outside core's window: answers progress in steps of 25 and vanishes
// after reporting 100.
LRESULT CoreWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == g_core->control && wparam == 3) {
    g_core->progress += 25;
    int answer = g_core->progress;
    // DestroyWindow delivers WM_DESTROY before it returns, so the quit is already posted here. The
    // request being answered has left the sent queue by then, so the worker still receives 100.
    if (answer >= 100) DestroyWindow(hwnd);
    return answer;
  }
  if (msg == g_core->control && wparam == 0) g_core->told_to_stop = true;
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

struct ControlLoop {
  std::vector<LRESULT> polled;
  int exit_code = -1;
};
ControlLoop* g_loop = nullptr;

LRESULT ControlWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      SetWindowText(hwnd, "Started");
      // An elapse of 0 is raised to USER_TIMER_MINIMUM, so the polls come every 10 ms.
      SetTimer(hwnd, 10, 0, nullptr);
      return 0;
    case WM_TIMER:
      if (IsWindow(g_core->window)) {
        g_loop->polled.push_back(SendMessage(g_core->window, g_core->control, 3, 0));
      } else {
        KillTimer(hwnd, 10);
        // DefWindowProc turns WM_CLOSE into DestroyWindow, and the WM_DESTROY branch then ends the
        // loop.
        PostMessage(hwnd, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, 10);
      // After the polling path the core's window is already gone, so this stop request reaches no
      // procedure.
      SendMessage(g_core->window, g_core->control, 0, 0);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wparam, lparam);
  }
}

class WorkerMessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window procedures are plain functions and reach the fixture's data through these
    // globals, so they must be set before a window is created.
    g_core = &core_;
    g_loop = &loop_;
    RegisterClass("TestControlClass", &ControlWndProc);
  }
  void TearDown() override {
    UnregisterClass("TestControlClass");
    SetClock(nullptr);
  }

  void StartCore() {
    std::promise<void> ready;
    core_thread_ = std::thread([this, &ready] {
      core_.window = CreateWindow("Core", "core", 0, {}, nullptr, 0, &CoreWndProc);
      ready.set_value();
      MSG msg;
      while (GetMessage(&msg)) DispatchMessage(&msg);
    });
    // Without this wait the worker's first tick could find a null window and close before polling
    // once.
    ready.get_future().wait();
  }

  // Must run on the worker: the window belongs to the thread that creates it, and so do its timer
  // and messages.
  void RunControlLoop() {
    HWND control = CreateWindow("TestControlClass", "Processing", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CRect(0, 0, 300, 50), nullptr, 0);
    ASSERT_NE(control, nullptr);
    MSG msg;
    while (GetMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    loop_.exit_code = static_cast<int>(msg.wParam);
  }

  Core core_;
  ControlLoop loop_;
  std::thread core_thread_;
};

TEST_F(WorkerMessageLoopTest, PollsTheCoreUntilItsWindowDisappears) {
  SetClock(std::make_shared<VirtualClock>(0));
  StartCore();
  std::thread worker([this] { RunControlLoop(); });
  worker.join();
  core_thread_.join();
  EXPECT_EQ(loop_.polled, (std::vector<LRESULT>{25, 50, 75, 100}));
  EXPECT_EQ(loop_.exit_code, 0);
  EXPECT_FALSE(core_.told_to_stop) << "the stop request went to a window that no longer exists";
  // Five ticks at the minimum period, four polls and the one that found no core.
  EXPECT_EQ(ClockNowMs(), 5u * USER_TIMER_MINIMUM);
  // WM_CREATE renamed the control window from "Processing" to "Started", so this checks that its
  // record is gone.
  EXPECT_EQ(FindWindow(nullptr, "Started"), nullptr);
}

TEST_F(WorkerMessageLoopTest, AClockThatWaitsToBeMovedDrivesTheLoopFromOutside) {
  SetClock(std::make_shared<VirtualClock>(0, /*advance_when_idle=*/false));
  StartCore();
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    RunControlLoop();
    finished = true;
  });
  while (!finished) {
    // An idle loop does not move this clock, so the timer comes due only through these steps.
    AdvanceClock(USER_TIMER_MINIMUM);
    std::this_thread::yield();
  }
  worker.join();
  core_thread_.join();
  ASSERT_FALSE(loop_.polled.empty());
  EXPECT_EQ(loop_.polled.back(), 100);
  EXPECT_EQ(loop_.exit_code, 0);
}

}  // namespace
}  // namespace kvui::testing
