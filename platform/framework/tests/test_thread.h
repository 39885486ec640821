// A thread base with the worker-thread contract the session template
// expects, for testing the platform without the module framework's CThread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TestThreadBase {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  virtual ~TestThreadBase() { StopAndJoin(); }
  // Runs on the worker after it reported its end, before it lets go of the
  // object: a test makes a worker that is slow to leave with it.
  std::function<void()> leaving;
  virtual void Stop() { stop_.store(true); }
  bool IsStopRequested() const { return stop_.load(); }

  uint64_t Start() {
    std::unique_lock lock(mutex_);
    if (running_) return 1;
    if (worker_.joinable()) worker_.join();
    running_ = true;
    worker_ = std::thread([this] {
      LockThread();
      Run();
      {
        std::lock_guard done(mutex_);
        running_ = false;
      }
      ended_.notify_all();
      if (leaving) leaving();
      UnlockThread();
    });
    return 1;
  }

  uint32_t Wait(uint32_t) {
    std::unique_lock lock(mutex_);
    if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return kInfinite;
    ended_.wait(lock, [this] { return !running_; });
    return 0;
  }

 protected:
  virtual void LockThread() {}
  virtual void UnlockThread() {}
  virtual uint32_t Run() { return 0xFFFFFFFFu; }

  void StopAndJoin() {
    Stop();
    Join();
  }

  void Join() {
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      worker = std::move(worker_);
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
      worker.detach();
    else
      worker.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::thread worker_;
};
