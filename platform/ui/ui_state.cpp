/*
 * Holds the state shared by all user-interface threads and the steps a message loop is built from.
 * HandleOneSent answers calls from other threads, NextMessage picks the next posted message, quit
 * or due timer, and WaitForWork sleeps or moves a virtual clock. The clock functions replace or
 * move the time those steps read, then wake the waiting threads. The helpers that take a State, a
 * Lock or a ThreadQueue expect the caller to hold the state lock.
 */
#include "platform/ui/ui_state.h"

#include "platform/ui/messages.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace kvui {

// Lets the library move a virtual clock; nobody else can.
struct ClockAccess {
  // Moves the clock forward only: with the clock at 30, a move to 20 changes nothing. A failed
  // exchange reloads `now`, so the loop also stops when another thread has already gone past `ms`.
  static void MoveTo(VirtualClock& clock, uint64_t ms) {
    uint64_t now = clock.now_.load();
    while (ms > now && !clock.now_.compare_exchange_weak(now, ms)) {
    }
  }
  static void Skip(SkippingClock& clock, uint64_t ms) { clock.ahead_.fetch_add(ms); }
};

namespace detail {

namespace {

thread_local DWORD t_last_error = 0;

DWORD NewThreadId() {
  static std::atomic<DWORD> next{1};
  return next.fetch_add(1);
}

void TearDownQueue(const std::shared_ptr<ThreadQueue>& queue) {
  State& state = GetState();
  Lock lock(state.mu);
  queue->alive = false;
  for (auto it = state.windows.begin(); it != state.windows.end();) {
    if (it->second.owner == queue) {
      it = state.windows.erase(it);
    } else {
      ++it;
    }
  }
  // Nobody will answer these requests any more. Marking them failed and done before waking the
  // senders keeps those threads from waiting forever.
  for (auto& request : queue->sent) {
    request->failed = true;
    request->done = true;
    request->sender->wake.notify_all();
  }
  queue->sent.clear();
  queue->posted.clear();
  queue->timers.clear();
  state.queues.erase(queue->thread_id);
}

// As a thread_local, it is destroyed when its thread ends, which is what triggers the teardown. A
// thread that never needed a queue has nothing to tear down.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (queue) TearDownQueue(queue);
  }
};

thread_local QueueHolder t_queue;

}  // namespace

State& GetState() {
  // Never destroyed: threads still running at exit may end after statics.
  static State* state = new State();
  return *state;
}

// Null for a thread that has no queue yet, so ownership can be compared without creating one.
std::shared_ptr<ThreadQueue> CurrentQueueIfAny(Lock&) { return t_queue.queue; }

std::shared_ptr<ThreadQueue> CurrentQueue(Lock&) {
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->thread_id = GetCurrentThreadId();
    GetState().queues[queue->thread_id] = queue;
    t_queue.queue = queue;
  }
  return t_queue.queue;
}

// The pointer leads into the map and holds until that entry is erased. Look the window up again
// after releasing the lock.
Window* FindWindowRecord(State& state, HWND hwnd) {
  auto it = state.windows.find(HandleValue(hwnd));
  return it == state.windows.end() ? nullptr : &it->second;
}

uint64_t NowLocked(State& state) {
  if (state.clock) return state.clock->NowMs();
  static const SteadyClock steady;
  return steady.NowMs();
}

void WakeAll(State& state) {
  for (auto& [id, queue] : state.queues) queue->wake.notify_all();
  state.clock_waiters.notify_all();
}

bool HandleOneSent(Lock& lock, ThreadQueue& queue) {
  if (queue.sent.empty()) return false;
  std::shared_ptr<SentRequest> request = queue.sent.front();
  // Taken off the queue before the procedure runs, so a message loop nested inside that procedure
  // cannot handle the same request twice.
  queue.sent.pop_front();
  State& state = GetState();
  Window* window = FindWindowRecord(state, request->hwnd);
  if (window == nullptr || window->owner.get() != &queue) {
    request->failed = true;
  } else {
    // The procedure is copied because the window's record may be erased while the lock is
    // released.
    Procedure proc = window->proc;
    lock.unlock();
    LRESULT result = proc(request->hwnd, request->msg, request->wparam, request->lparam);
    lock.lock();
    request->result = result;
  }
  // Set only after the result is stored, under the lock, so a sender that sees `done` also sees
  // the full answer.
  request->done = true;
  request->sender->wake.notify_all();
  return true;
}

uint64_t NextTimerDue(const ThreadQueue& queue) {
  uint64_t next = std::numeric_limits<uint64_t>::max();
  for (const Timer& timer : queue.timers) next = std::min(next, timer.due_ms);
  return next;
}

bool NextMessage(State& state, ThreadQueue& queue, MSG* msg, Take take, uint64_t timers_due_by,
                 bool stop_at_quit) {
  // Posted messages come first, then a requested quit, then timers: a timer waits as long as
  // posted messages remain.
  if (!queue.posted.empty()) {
    if (stop_at_quit && queue.posted.front().message == WM_QUIT) return false;
    *msg = queue.posted.front();
    if (take == Take::Remove) queue.posted.pop_front();
    return true;
  }
  uint64_t now = NowLocked(state);
  // The quit code is widened with its sign, so -1 is still -1 when the receiver casts wParam back
  // to int. With Take::Keep the flag stays set and the next call reports the quit again.
  if (queue.quit_pending) {
    if (stop_at_quit) return false;
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(queue.quit_code)), 0,
               static_cast<DWORD>(now)};
    if (take == Take::Remove) queue.quit_pending = false;
    return true;
  }
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    // A timer must be due both now and by the caller's limit: at time 30 with a limit of 10, one
    // due at 20 is left for later.
    if (timer.due_ms > now || timer.due_ms > timers_due_by) continue;
    if (due == nullptr || timer.due_ms < due->due_ms ||
        (timer.due_ms == due->due_ms && timer.order < due->order)) {
      due = &timer;
    }
  }
  if (due == nullptr) return false;
  *msg = MSG{due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now)};
  // Rescheduled from now, not from the missed due time: periods missed while
  // the thread was busy collapse into this one message.
  if (take == Take::Remove) due->due_ms = now + due->elapse_ms;
  return true;
}

// May return early or with nothing to do, so callers must look at the queue again afterwards.
void WaitForWork(Lock& lock, ThreadQueue& queue, uint64_t until_ms,
                 std::chrono::steady_clock::duration real_cap) {
  State& state = GetState();
  uint64_t next_timer = NextTimerDue(queue);
  if (auto* virtual_clock = dynamic_cast<VirtualClock*>(state.clock.get())) {
    if (virtual_clock->AdvancesWhenIdle() && next_timer != std::numeric_limits<uint64_t>::max()) {
      ClockAccess::MoveTo(*virtual_clock, next_timer);
      // The clock is shared, so other threads may have timers that this move made due.
      WakeAll(state);
      return;
    }
    // This clock does not follow real time, so `until_ms` cannot bound the wait; only a wake or
    // `real_cap` ends it.
    queue.wake.wait_for(lock, real_cap);
    return;
  }
  uint64_t now = NowLocked(state);
  uint64_t target = std::min(next_timer, until_ms);
  if (target <= now) return;
  // Without timers or a limit the target is UINT64_MAX, which would overflow the duration types.
  // Waiting at most a day at a time avoids that.
  auto until_target = std::chrono::milliseconds(std::min<uint64_t>(target - now, 24ull * 3600 * 1000));
  queue.wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until_target, real_cap));
}

void SetLastErrorCode(DWORD code) { t_last_error = code; }

}  // namespace detail

uint64_t SteadyClock::NowMs() const {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SetClock(std::shared_ptr<IClock> clock) {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  uint64_t old_now = detail::NowLocked(state);
  state.clock = std::move(clock);
  uint64_t new_now = detail::NowLocked(state);
  for (auto& [id, queue] : state.queues) {
    for (detail::Timer& timer : queue->timers) {
      // Keeps the time each timer has left. One due at 1050 when the old clock reads 1000 has 50
      // left, so on a new clock at 0 it is due at 50. An overdue timer is due at once.
      uint64_t left = timer.due_ms > old_now ? timer.due_ms - old_now : 0;
      timer.due_ms = new_now + left;
    }
  }
  detail::WakeAll(state);
}

std::shared_ptr<IClock> GetClock() {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  if (!state.clock) return std::make_shared<SteadyClock>();
  return state.clock;
}

uint64_t ClockNowMs() {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  return detail::NowLocked(state);
}

bool AdvanceClock(uint64_t ms) {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  auto* virtual_clock = dynamic_cast<VirtualClock*>(state.clock.get());
  if (virtual_clock == nullptr) return false;
  ClockAccess::MoveTo(*virtual_clock, virtual_clock->NowMs() + ms);
  detail::WakeAll(state);
  return true;
}

bool SkipClockAhead(uint64_t ms) {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  auto* skipping_clock = dynamic_cast<SkippingClock*>(state.clock.get());
  if (skipping_clock == nullptr) return false;
  ClockAccess::Skip(*skipping_clock, ms);
  detail::WakeAll(state);
  return true;
}

// `done` is checked before the time, so a condition already met wins even past `until_ms`. It runs
// with the state lock held and must not call functions that take that lock.
bool WaitForClock(uint64_t until_ms, const std::function<bool()>& done) {
  detail::State& state = detail::GetState();
  detail::Lock lock(state.mu);
  for (;;) {
    if (done()) return true;
    const uint64_t now = detail::NowLocked(state);
    if (now >= until_ms) return false;
    // A virtual clock moves only through AdvanceClock or a message loop's
    // idle step, both of which wake this wait; real time is waited for.
    if (dynamic_cast<VirtualClock*>(state.clock.get()) != nullptr)
      state.clock_waiters.wait(lock);
    else
      state.clock_waiters.wait_for(lock, std::chrono::milliseconds(until_ms - now));
  }
}

void WakeClockWaiters() {
  detail::State& state = detail::GetState();
  // Taking the lock keeps the wake from falling between a waiter's check of `done` and the start
  // of its wait.
  detail::Lock lock(state.mu);
  state.clock_waiters.notify_all();
}

}  // namespace kvui

DWORD GetLastError() { return kvui::detail::t_last_error; }
void SetLastError(DWORD code) { kvui::detail::SetLastErrorCode(code); }

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = kvui::detail::NewThreadId();
  return id;
}
