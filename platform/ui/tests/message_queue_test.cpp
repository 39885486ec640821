/*
 * Exercises the per-thread message queues: posting to windows and threads, peeking, blocking
 * retrieval and quitting. The tests run on the VirtualClockTest fixture, aliased so that they
 * report under a suite name of their own. A message posted from a worker goes to the queue of the
 * thread that owns the window, or whose id is given, and is read there with PeekMessage or
 * GetMessage. Results written by a worker are checked after it has been joined, so those reads
 * need no lock.
 */
#include <atomic>
#include <set>

#include "ui_test_support.h"

namespace kvui::testing {
namespace {

using MessageQueueTest = VirtualClockTest;

TEST_F(MessageQueueTest, RegisteredMessageIdsAreStablePerName) {
  UINT control = RegisterWindowMessage("EngCtrlWndMsg");
  EXPECT_GE(control, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessage("EngCtrlWndMsg"), control);
  UINT other = RegisterWindowMessage("SomethingElse");
  EXPECT_GE(other, kFirstRegisteredMessage);
  EXPECT_NE(other, control);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);

  // Eight threads race to register one new name. Each writes its own slot of a vector sized
  // beforehand, so the writes do not collide; a set of size 1 means that the eight got the same
  // id.
  std::vector<UINT> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = RegisterWindowMessage("RacedName"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<UINT>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(MessageQueueTest, PostsFromManyThreadsKeepEachSendersOrder) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler, "SIPSyncWindow");
  constexpr int kSenders = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    // The message number tells the sender (WM_USER + 1001 to 1004) and wParam is its running
    // number, so order can be checked per sender however the four streams interleave.
    senders.emplace_back([hwnd, s] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1001 + s, i, 0));
    });
  }
  size_t total = 0;
  MSG msg;
  // Reads while the senders are still posting. 4 * 300 = 1200 messages are due, and the count must
  // end the loop: no quit is posted, so one more GetMessage would wait.
  while (total < kSenders * kEach && GetMessage(&msg)) {
    DispatchMessage(&msg);
    ++total;
  }
  for (auto& t : senders) t.join();
  for (int s = 0; s < kSenders; ++s) {
    std::vector<WPARAM> values = handler.WParamsOf(WM_USER + 1001 + s);
    ASSERT_EQ(values.size(), static_cast<size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(values[i], static_cast<WPARAM>(i));
  }
  DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, ThreadMessagesShareTheQueueOrderWithWindowMessages) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  // Taken outside the lambda, where the same call would give the posting thread's id.
  DWORD self = GetCurrentThreadId();
  std::thread([&] {
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostThreadMessage(self, WM_USER + 2, 0, 0);
    PostMessage(hwnd, WM_USER + 3, 0, 0);
  }).join();
  std::vector<std::pair<HWND, UINT>> got;
  MSG msg;
  while (PeekMessage(&msg, PM_REMOVE)) got.emplace_back(msg.hwnd, msg.message);
  EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{{hwnd, WM_USER + 1}, {nullptr, WM_USER + 2}, {hwnd, WM_USER + 3}}));
  DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, PostingToMissingTargetsFails) {
  EXPECT_FALSE(PostThreadMessage(0xFFFFFF, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  DWORD ended = 0;
  std::thread([&] {
    MSG msg;
    PeekMessage(&msg, PM_NOREMOVE);  // gives the thread a queue
    ended = GetCurrentThreadId();
  }).join();
  EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0)) << "the queue ends with its thread";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);

  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  DestroyWindow(hwnd);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessageQueueTest, CopyDataCannotBePosted) {
  RecordingHandler handler;
  HWND hwnd = MakeWindow(&handler);
  COPYDATASTRUCT data;
  // The window is alive, so the refusal comes from the message itself: WM_COPYDATA points at
  // memory of the sender that is lent just for the length of a send.
  EXPECT_FALSE(PostMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
  EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
  EXPECT_FALSE(PostThreadMessage(GetCurrentThreadId(), WM_COPYDATA, 0, 0));
  DestroyWindow(hwnd);
}

TEST_F(MessageQueueTest, MessagesOfADestroyedWindowAreDropped) {
  RecordingHandler handler;
  HWND doomed = MakeWindow(&handler, "doomed");
  HWND kept = MakeWindow(&handler, "kept");
  PostMessage(doomed, WM_USER + 1, 0, 0);
  PostMessage(kept, WM_USER + 2, 0, 0);
  DestroyWindow(doomed);
  MSG msg;
  // The message for the destroyed window was posted first, so getting the other one here shows
  // that it was dropped, not merely delayed.
  ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, kept);
  EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE));
  DestroyWindow(kept);
}

TEST_F(MessageQueueTest, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  PostQuitMessage(7);
  // Posted after the quit request yet read before it: WM_QUIT comes out once the posted messages
  // are gone.
  PostMessage(nullptr, WM_USER + 2, 0, 0);
  MSG msg;
  ASSERT_EQ(GetMessage(&msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 1);
  ASSERT_EQ(GetMessage(&msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 2);
  EXPECT_EQ(GetMessage(&msg), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE)) << "the quit request is used up";
  // An error gives -1, which a loop testing for nonzero would take for a message; 0 is kept for
  // WM_QUIT.
  EXPECT_EQ(GetMessage(nullptr), -1);
}

TEST_F(MessageQueueTest, PeekWithoutRemovingLeavesTheMessage) {
  PostMessage(nullptr, WM_USER + 5, 1, 2);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(&msg, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 5);
  EXPECT_EQ(msg.lParam, 2);
  EXPECT_FALSE(PeekMessage(&msg, PM_REMOVE));
}

TEST_F(MessageQueueTest, WorkerLoopRunsUntilQuitPostedFromOutside) {
  std::atomic<DWORD> worker_id{0};
  std::vector<UINT> seen;
  int exit_code = -1;
  std::thread worker([&] {
    MSG msg;
    // Gives the worker a queue before its id is published. The other way round, the main thread
    // could post to a thread without a queue and the message would be lost.
    PeekMessage(&msg, PM_NOREMOVE);
    worker_id = GetCurrentThreadId();
    while (GetMessage(&msg)) seen.push_back(msg.message);
    exit_code = static_cast<int>(msg.wParam);
  });
  while (worker_id == 0) std::this_thread::yield();
  PostThreadMessage(worker_id, WM_USER + 1, 0, 0);
  PostThreadMessage(worker_id, WM_USER + 2, 0, 0);
  // A WM_QUIT posted as an ordinary thread message also ends the loop; it does not reach the list
  // of seen messages, and its wParam becomes the exit code.
  PostThreadMessage(worker_id, WM_QUIT, 3, 0);
  worker.join();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(exit_code, 3);
}

}  // namespace
}  // namespace kvui::testing
