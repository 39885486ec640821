// The terminal's lock holds back the datagrams its holders queue until the
// outermost hold ends, and sends them in queue order even when another
// thread is still sending earlier ones: a dialog's later request must never
// reach the peer first.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "transport/terminal/terminal_impl.h"

namespace TSIP {
namespace {

// Records what is sent; the first datagram can be made to wait until the
// test lets it through, so that one thread is caught in the middle of
// sending.
class RecordingSocket final : public ISIPSocket {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_FAIL;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack

  int SendTo(const void* data, size_t length, const sockaddr_in&) override {
    std::unique_lock lock(mutex_);
    sent_.emplace_back(static_cast<const char*>(data), length);
    changed_.notify_all();
    if (sent_.size() == 1 && hold_first_) changed_.wait(lock, [this] { return !hold_first_; });
    return 1;
  }

  std::vector<std::string> Sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void HoldFirst() { hold_first_ = true; }
  void ReleaseFirst() {
    std::lock_guard lock(mutex_);
    hold_first_ = false;
    changed_.notify_all();
  }
  void WaitForSent(size_t count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.size() >= count; }));
  }

  int Connect(const sockaddr_in&) override { return 0; }
  void Close() override {}
  int Listen() override { return 0; }
  ISIPSocket* Accept() override { return nullptr; }
  int Send(const void*, size_t) override { return 0; }
  PacketPtr Receive() override { return nullptr; }
  void SetEventSink(ISIPSocketNotify*) override {}
  ISIPSocketNotify* GetEventSink() override { return nullptr; }
  void SetValue(uint32_t) override {}
  uint32_t GetValue() override { return 0; }
  void SetOwnerObject(IUnknown*) override {}
  IUnknown* GetOwnerObject() override { return nullptr; }
  void SetSignal() override {}
  void ResetSignal() override {}
  uint32_t WaitSignal(uint32_t) override { return 258; }
  int GetType() override { return 0; }
  int GetState() override { return 0; }
  sockaddr_in LocalAddress() override { return {}; }
  bool WaitIncoming(uint32_t) override { return false; }
  bool OutgoingEmpty() override { return true; }

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> sent_;
  bool hold_first_ = false;
};

void Queue(TTerminalLock& lock, RecordingSocket& socket, const std::string& text) {
  lock.Send(&socket, text.data(), text.size(), sockaddr_in{});
}

TEST(TerminalLock, DatagramsLeaveWhenTheOutermostHoldEndsInTheOrderQueued) {
  RecordingSocket socket;
  TTerminalLock lock;
  {
    std::lock_guard outer(lock);
    Queue(lock, socket, "1");
    {
      std::lock_guard inner(lock);  // the lock is recursive, as the terminal's calls nest
      Queue(lock, socket, "2");
    }
    EXPECT_TRUE(socket.Sent().empty()) << "nothing leaves while the lock is held";
    Queue(lock, socket, "3");
  }
  EXPECT_EQ(socket.Sent(), (std::vector<std::string>{"1", "2", "3"}));

  // Without the lock a datagram leaves at once.
  Queue(lock, socket, "4");
  EXPECT_EQ(socket.Sent().size(), 4u);
}

TEST(TerminalLock, ALaterDatagramWaitsForTheThreadStillSendingEarlierOnes) {
  RecordingSocket socket;
  socket.HoldFirst();
  TTerminalLock lock;
  // The loop thread's pass: it queues two datagrams and, letting go, is
  // caught sending the first.
  auto loop = std::async(std::launch::async, [&] {
    std::lock_guard pass(lock);
    Queue(lock, socket, "200 to alice");
    Queue(lock, socket, "PING to bob");
  });
  socket.WaitForSent(1);
  // The window thread now sends to bob: it must not overtake the PING.
  {
    std::lock_guard window(lock);
    Queue(lock, socket, "MESSAGE to bob");
  }
  EXPECT_EQ(socket.Sent(), (std::vector<std::string>{"200 to alice"}));
  socket.ReleaseFirst();
  loop.get();
  socket.WaitForSent(3);
  EXPECT_EQ(socket.Sent(), (std::vector<std::string>{"200 to alice", "PING to bob", "MESSAGE to bob"}));
}

}  // namespace
}  // namespace TSIP
