// The worker thread of the host's own engine sessions (its import and
// export filters): the thread-base contract of IEngineSessionImpl over
// std::thread, since the host links no module code.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class THostWorkerThread {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  virtual ~THostWorkerThread() { StopAndJoin(); }
  virtual void Stop() { stop_.store(true); }
  bool IsStopRequested() const { return stop_.load(); }

  // 0 when no thread could be made.
  uint64_t Start();
  // Waits for the worker to leave its work (at once on the worker itself).
  uint32_t Wait(uint32_t);

 protected:
  virtual void LockThread() {}
  virtual void UnlockThread() {}
  virtual uint32_t Run() { return 0; }
  void StopAndJoin();
  // Waits until a finished worker has left the thread altogether (detaches
  // instead when called on the worker).
  void Join();

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  bool running_ = false;
  std::thread worker_;
};
