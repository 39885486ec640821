/*
 * Checks what SendMessage does within one thread, between threads, and towards windows whose
 * thread has ended. PumpingThread supplies a second thread with a window and a message loop, so
 * that a send from the test thread has to run over there and bring its answer back. Each handler
 * is declared before the PumpingThread that uses it, because the window can still call it until
 * the destructor has joined the thread.
 */
#include <atomic>
#include <cstring>
#include <future>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

using SendMessageTest = VirtualClockTest;

// A thread that owns one window and pumps until the window is destroyed.
class PumpingThread {
 public:
  // Sets the WM_DESTROY reaction before the window exists, since that reaction ends the loop:
  // PostQuitMessage makes GetMessage return 0. It replaces a WM_DESTROY reaction the test may have
  // set earlier. Waiting on the future means that the window handle and the thread id are both
  // known when the constructor returns.
  explicit PumpingThread(RecordingHandler* handler, const char* title = "remote") {
    handler->On(WM_DESTROY, [](HWND, WPARAM, LPARAM) -> LRESULT {
      PostQuitMessage(0);
      return 0;
    });
    std::promise<HWND> created;
    auto future = created.get_future();
    thread_ = std::thread([this, handler, title, &created] {
      // Stored before the promise is fulfilled, so the constructor cannot return while the id is
      // still 0.
      thread_id_ = GetCurrentThreadId();
      created.set_value(MakeWindow(handler, title));
      MSG msg;
      while (GetMessage(&msg)) DispatchMessage(&msg);
    });
    hwnd_ = future.get();
  }
  // Only the owning thread may destroy a window, so the close is posted to its loop. The default
  // handling of WM_CLOSE destroys the window, WM_DESTROY quits the loop, and then the join can
  // return.
  ~PumpingThread() {
    PostMessage(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD thread_id() const { return thread_id_; }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
  std::atomic<DWORD> thread_id_{0};
};

TEST_F(SendMessageTest, SameThreadSendCallsTheProcedureAtOnce) {
  RecordingHandler handler;
  handler.On(WM_USER, [](HWND, WPARAM w, LPARAM l) -> LRESULT { return static_cast<LRESULT>(w) + l; });
  HWND hwnd = MakeWindow(&handler);
  // Nothing pumps here, so 40 + 2 = 42 can only come from a direct call.
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 40, 2), 42);
  DestroyWindow(hwnd);
}

TEST_F(SendMessageTest, CrossThreadSendRunsOnTheOwnerAndReturnsItsAnswer) {
  RecordingHandler handler;
  std::atomic<DWORD> ran_on{0};
  UINT progress = RegisterWindowMessage("EngCtrlWndMsg");
  handler.On(progress, [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    ran_on = GetCurrentThreadId();
    return w == 3 ? 57 : 0;
  });
  PumpingThread owner(&handler);
  EXPECT_EQ(SendMessage(owner.hwnd(), progress, 3, 0), 57);
  EXPECT_EQ(ran_on.load(), owner.thread_id());
  EXPECT_NE(ran_on.load(), GetCurrentThreadId());
}

TEST_F(SendMessageTest, TwoThreadsSendingToEachOtherDoNotLockUp) {
  RecordingHandler mine;
  mine.On(WM_USER + 2, [](HWND, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) * 10; });
  HWND my_window = MakeWindow(&mine, "main");
  RecordingHandler theirs;
  // Handling our send, the other thread sends back to us while we wait.
  theirs.On(WM_USER + 1, [my_window](HWND, WPARAM w, LPARAM) -> LRESULT {
    return SendMessage(my_window, WM_USER + 2, w, 0) + 1;
  });
  PumpingThread other(&theirs);
  // The other thread gets 4 and sends it back while this thread is still waiting. This thread must
  // answer that inner send from within its own wait: 4 * 10 = 40, and the other thread adds 1. If
  // a waiting sender served no incoming sends, both would hang.
  EXPECT_EQ(SendMessage(other.hwnd(), WM_USER + 1, 4, 0), 41);
  DestroyWindow(my_window);
}

TEST_F(SendMessageTest, SendToAWindowWhoseThreadEndedFailsClearly) {
  RecordingHandler handler;
  HWND orphan = nullptr;
  // The join comes before the send, so the owner has certainly ended by then.
  std::thread([&] { orphan = MakeWindow(&handler); }).join();
  SetLastError(0);
  EXPECT_EQ(SendMessage(orphan, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(SendMessageTest, SendWaitingOnAThreadThatEndsWithoutPumpingFails) {
  RecordingHandler handler;
  std::promise<HWND> created;
  std::promise<void> sending;
  std::thread owner([&] {
    created.set_value(MakeWindow(&handler));
    sending.get_future().wait();
    // Ends without ever pumping: whether the send below is already queued
    // or not, it must come back with a failure rather than hang.
  });
  HWND hwnd = created.get_future().get();
  // From here the owner's end and the send race each other, and either order has to give the same
  // failure.
  sending.set_value();
  SetLastError(0);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  owner.join();
  EXPECT_EQ(handler.WParamsOf(WM_USER).size(), 0u);
}

TEST_F(SendMessageTest, CopyDataHandsTheReceiverItsOwnCopy) {
  const char16_t payload[] = u"job\0/data/a.xml\0";
  COPYDATASTRUCT data;
  data.dwData = 9;
  // The size counts 17 units of two bytes, 34 in all, including the zeros inside and at the end.
  // The receiver must therefore go by cbData and not stop at the first zero.
  data.cbData = sizeof payload;
  data.lpData = const_cast<char16_t*>(payload);
  std::vector<char16_t> received;
  const void* seen_pointer = nullptr;
  RecordingHandler handler;
  handler.On(WM_COPYDATA, [&](HWND, WPARAM, LPARAM l) -> LRESULT {
    auto* copy = reinterpret_cast<COPYDATASTRUCT*>(l);
    seen_pointer = copy->lpData;
    auto* text = static_cast<char16_t*>(copy->lpData);
    received.assign(text, text + copy->cbData / sizeof(char16_t));
    text[0] = u'X';  // scribbling on the copy leaves the sender's data alone
    return copy->dwData == 9 ? 1 : 0;
  });
  PumpingThread owner(&handler, "RemoteServer");

  EXPECT_EQ(SendMessage(FindWindow(nullptr, "RemoteServer"), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  EXPECT_NE(seen_pointer, static_cast<const void*>(payload));
  EXPECT_EQ(received, std::vector<char16_t>(payload, payload + sizeof payload / sizeof(char16_t)));
  EXPECT_EQ(payload[0], u'j');

  // A size of 4 with no data supplied is refused, and so is a null structure below.
  COPYDATASTRUCT broken;
  broken.cbData = 4;
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&broken)), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_COPYDATA, 0, 0), 0);
}

TEST_F(SendMessageTest, SendFromAWorkerIsAnsweredWhileTheOwnerPumps) {
  RecordingHandler handler;
  handler.On(WM_USER, [](HWND, WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) + 1; });
  HWND hwnd = MakeWindow(&handler, "RemoteServer");
  std::atomic<LRESULT> answer{0};
  std::atomic<bool> finished{false};
  std::thread socket_thread([&] {
    answer = SendMessage(FindWindow(nullptr, "RemoteServer"), WM_USER, 99, 0);
    finished = true;
  });
  // The roles are swapped here: this thread owns the window and the worker sends. The worker stays
  // blocked until this thread pumps, so joining it before pumping would deadlock. The answer is
  // stored before the flag, so it is complete once the flag is seen.
  EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
  socket_thread.join();
  EXPECT_EQ(answer.load(), 100);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace kvui::testing
