/*
 * Sets and removes the timers kept in each thread's queue, under the state lock. No callback runs
 * here: NextMessage later turns a due entry into a WM_TIMER message and sets its next due time. A
 * window's timers live in the queue of the window's owner, thread timers in the queue of the
 * calling thread.
 */
#include <algorithm>

#include "platform/ui/messages.h"
#include "platform/ui/ui_state.h"

using namespace kvui::detail;

namespace {

// Brings the period into the allowed range: 0 and 5 become 10, while 25 stays 25.
uint64_t EffectiveElapse(UINT elapse_ms) {
  return std::clamp<UINT>(elapse_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
}

bool ThreadTimerIdInUse(const State& state, UINT_PTR id) {
  for (const auto& [thread, queue] : state.queues) {
    for (const Timer& timer : queue->timers) {
      if (timer.hwnd == nullptr && timer.id == id) return true;
    }
  }
  return false;
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue;
  if (hwnd != nullptr) {
    Window* window = FindWindowRecord(state, hwnd);
    if (window == nullptr) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // A timer runs on the thread of its window; setting one from elsewhere
    // would let the window's procedure run on two threads.
    if (window->owner != CurrentQueueIfAny(lock)) {
      SetLastErrorCode(ERROR_ACCESS_DENIED);
      return 0;
    }
    if (id == 0) {
      SetLastErrorCode(ERROR_INVALID_PARAMETER);
      return 0;
    }
    queue = window->owner;
  } else {
    queue = CurrentQueue(lock);
    // A thread timer keeps the requested id only if this thread already has a timer with it.
    // Asking for a new timer 7 returns the next free number instead, so callers must keep the
    // returned id.
    bool replaces = id != 0 && std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
                      return t.hwnd == nullptr && t.id == id;
                    });
    if (!replaces) {
      // Thread timer ids are unique in the process: callers key their own
      // tables by them.
      do {
        id = state.next_thread_timer++;
      } while (id == 0 || ThreadTimerIdInUse(state, id));
    }
  }
  uint64_t elapse = EffectiveElapse(elapse_ms);
  uint64_t due = NowLocked(state) + elapse;
  auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (existing != queue->timers.end()) {
    // Setting a timer again restarts its period from now but keeps its `order`, and so its place
    // among timers due at the same time.
    existing->elapse_ms = elapse;
    existing->due_ms = due;
    existing->proc = proc;
  } else {
    queue->timers.push_back(Timer{hwnd, id, elapse, due, proc, state.next_timer_order++});
  }
  queue->wake.notify_all();
  return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue;
  if (hwnd != nullptr) {
    Window* window = FindWindowRecord(state, hwnd);
    if (window == nullptr) {
      SetLastErrorCode(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    queue = window->owner;
  } else {
    // A thread timer is looked for only in the caller's own queue; a thread without a queue falls
    // through to the error below.
    queue = CurrentQueueIfAny(lock);
  }
  if (queue) {
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it != queue->timers.end()) {
      queue->timers.erase(it);
      return 1;
    }
  }
  SetLastErrorCode(ERROR_INVALID_PARAMETER);
  return 0;
}
