#include "platform/host/filters/host_worker_thread.h"

#include <system_error>

uint64_t THostWorkerThread::Start() {
  std::unique_lock lock(mutex_);
  if (running_) return 1;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  try {
    worker_ = std::thread([this] {
      LockThread();
      Run();
      {
        std::lock_guard done(mutex_);
        running_ = false;
      }
      ended_.notify_all();
      // The session may go here, with its last reference.
      UnlockThread();
    });
  } catch (const std::system_error&) {
    running_ = false;
    return 0;
  }
  return 1;
}

uint32_t THostWorkerThread::Wait(uint32_t) {
  std::unique_lock lock(mutex_);
  if (worker_.joinable() && worker_.get_id() == std::this_thread::get_id()) return kInfinite;
  ended_.wait(lock, [this] { return !running_; });
  return 0;
}

void THostWorkerThread::StopAndJoin() {
  Stop();
  Join();
}

void THostWorkerThread::Join() {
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
