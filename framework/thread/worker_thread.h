// `CThread`: the worker-thread base of engine sessions and other long work.
// A deriving class overrides Run (and, for reference-counted objects,
// LockThread/UnlockThread to keep itself alive while the worker runs); Run
// polls IsStopRequested to end early. The worker takes the thread locale
// of the thread that constructed the object.
//
// Lifetime: the worker calls the deriving class's Run, so a deriving class
// must end its worker in its own destructor, before its members go, with
// StopAndJoin. The base destructor does the same as a last resort. When the
// object is destroyed on its own worker (its last reference released in
// UnlockThread), the worker is detached instead of joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/com/com.h"

class CThread {
 public:
  using Handle = uint64_t;  // never 0 for a started thread

  enum State : uint32_t { kNotStarted = 0, kRunning = 1, kSuspended = 2, kFinished = 3 };

  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  static constexpr uint32_t kWaitObject0 = 0;
  static constexpr uint32_t kWaitTimeout = 258;
  static constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
  static constexpr uint32_t kStillActive = 259;

  CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;
  virtual ~CThread();

 protected:
  // Called on the worker around Run.
  virtual void LockThread() {}
  virtual void UnlockThread() {}

 public:
  // Asks the work to end; nothing is interrupted.
  virtual void Stop();

 protected:
  // The work; its result is the thread's exit code.
  virtual uint32_t Run() { return 0xFFFFFFFFu; }

 public:
  // Starts Run on a new worker and answers its handle; answers the current
  // handle while a worker runs, and 0 when no thread could be made.
  Handle Start();
  // Waits up to `milliseconds` (kInfinite: no limit) for a running worker:
  // kWaitObject0 when it ended, kWaitTimeout, or kWaitFailed at once when
  // no worker runs or when called on the worker itself.
  uint32_t Wait(uint32_t milliseconds);
  uint32_t StopAndWait(uint32_t milliseconds);
  uint32_t GetState() const { return state_.load(); }
  // kStillActive while running; Run's result once it returned; 0 before.
  uint32_t GetExitCode() const { return exit_code_.load(); }
  // Threads cannot be suspended here: always -1.
  int32_t Suspend() { return -1; }
  int32_t Resume() { return -1; }
  // A stop request: the worker is never killed, so the state stays running
  // until Run returns and Run's result stays the exit code. True when a
  // worker was running.
  bool Terminate(uint32_t exit_code);
  // Sleeps on the calling thread; there are no queued calls to end it
  // early, so the answer is always false.
  static bool Sleep(uint32_t milliseconds, bool alertable);

  bool IsStopRequested() const { return stop_requested_.load(); }
  LCID creator_locale() const { return creator_locale_; }

 protected:
  // Requests a stop and waits for the worker to leave (detaches instead when
  // called on the worker). Deriving classes call it first in their destructor.
  void StopAndJoin();
  // Waits until a finished worker has left the thread altogether (detaches
  // instead when called on the worker).
  void Join();

 private:
  static void ThreadProc(CThread* self);
  bool OnWorker() const { return worker_id_.load() == std::this_thread::get_id(); }

  std::mutex start_mutex_;  // guards worker_; never held while joining
  std::thread worker_;
  std::atomic<std::thread::id> worker_id_{};
  std::atomic<Handle> handle_{0};
  std::atomic<bool> stop_requested_{false};
  std::atomic<uint32_t> state_{kNotStarted};
  std::atomic<uint32_t> exit_code_{0};
  const LCID creator_locale_;

  std::mutex done_mutex_;
  std::condition_variable done_;
  bool worker_done_ = true;
};
