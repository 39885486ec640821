#include "framework/thread/worker_thread.h"

#include <chrono>
#include <system_error>

#include "platform/objcore/resources.h"

namespace {
std::atomic<CThread::Handle> g_next_handle{1};
}

CThread::CThread() : creator_locale_(GetThreadLocale()) {}

CThread::~CThread() {
  // Last resort: a deriving class should have stopped its worker already,
  // because Run may use its members.
  StopAndJoin();
}

void CThread::Stop() { stop_requested_.store(true); }

CThread::Handle CThread::Start() {
  std::unique_lock lock(start_mutex_);
  for (;;) {
    const uint32_t state = state_.load();
    if (state == kRunning || state == kSuspended) return handle_.load();
    if (!worker_.joinable()) break;
    // A finished worker may still be on its way out of UnlockThread.
    if (OnWorker()) return 0;
    std::thread previous = std::move(worker_);
    std::thread::id previous_id = previous.get_id();
    lock.unlock();
    previous.join();
    lock.lock();
    // Another Start may have begun a worker meanwhile: forget only the old id.
    worker_id_.compare_exchange_strong(previous_id, std::thread::id());
  }
  const uint32_t previous_state = state_.load();
  {
    std::lock_guard done_lock(done_mutex_);
    worker_done_ = false;
  }
  // Running before the worker exists: a worker that ends at once must not
  // have its "finished" overwritten.
  state_.store(kRunning);
  exit_code_.store(kStillActive);
  const Handle handle = g_next_handle.fetch_add(1);
  handle_.store(handle);
  try {
    worker_ = std::thread(&CThread::ThreadProc, this);
  } catch (const std::system_error&) {
    state_.store(previous_state);
    handle_.store(0);
    exit_code_.store(0);
    std::lock_guard done_lock(done_mutex_);
    worker_done_ = true;
    return 0;
  }
  return handle;
}

void CThread::ThreadProc(CThread* self) {
  self->worker_id_.store(std::this_thread::get_id());
  SetThreadLocale(self->creator_locale_);
  self->LockThread();
  const uint32_t result = self->Run();
  self->exit_code_.store(result);
  self->state_.store(kFinished);
  {
    std::lock_guard lock(self->done_mutex_);
    self->worker_done_ = true;
  }
  self->done_.notify_all();
  // UnlockThread may drop the last reference and destroy the object: the
  // worker touches nothing of it afterwards.
  self->UnlockThread();
}

uint32_t CThread::Wait(uint32_t milliseconds) {
  if (state_.load() != kRunning) return kWaitFailed;
  if (OnWorker()) return kWaitFailed;  // a thread cannot wait for its own end
  std::unique_lock lock(done_mutex_);
  auto ended = [this] { return worker_done_; };
  if (milliseconds == kInfinite) {
    done_.wait(lock, ended);
    return kWaitObject0;
  }
  return done_.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? kWaitObject0 : kWaitTimeout;
}

uint32_t CThread::StopAndWait(uint32_t milliseconds) {
  Stop();
  return Wait(milliseconds);
}

bool CThread::Terminate(uint32_t) {
  const bool running = state_.load() == kRunning;
  Stop();
  return running;
}

bool CThread::Sleep(uint32_t milliseconds, bool) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  return false;
}

void CThread::StopAndJoin() {
  Stop();
  Join();
}

void CThread::Join() {
  std::thread worker;
  {
    std::lock_guard lock(start_mutex_);
    worker = std::move(worker_);
  }
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    // Destroyed from its own UnlockThread: the worker touches nothing of
    // the object afterwards and ends by itself.
    worker.detach();
    return;
  }
  std::thread::id worker_id = worker.get_id();
  worker.join();
  worker_id_.compare_exchange_strong(worker_id, std::thread::id());
}
