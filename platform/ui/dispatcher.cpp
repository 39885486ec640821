#include "platform/ui/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/ui/context_help.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_state.h"

using namespace kvui::detail;

namespace kvui {

void DispatchTakenMessage(MSG* msg) {
  if (PreDispatchMessage(msg)) return;
  TranslateMessage(msg);
  DispatchMessage(msg);
}

bool PreDispatchMessage(MSG* msg) { return WalkPreTranslateTree(msg) || TakeContextHelpMessage(msg); }

int Pump() {
  State& state = GetState();
  Lock lock(state.mu);
  std::shared_ptr<ThreadQueue> queue = CurrentQueue(lock);
  // Timers count only when due at the start: a timer shorter than its own
  // handling must not keep one Pump going forever under a real clock.
  const uint64_t timers_due_by = NowLocked(state);
  int handled = 0;
  for (;;) {
    if (HandleOneSent(lock, *queue)) {
      ++handled;
      continue;
    }
    MSG msg;
    if (!NextMessage(state, *queue, &msg, Take::Remove, timers_due_by, true)) return handled;
    lock.unlock();
    DispatchTakenMessage(&msg);
    ++handled;
    lock.lock();
  }
}

bool PumpUntil(const std::function<bool()>& done, uint32_t timeout_ms) {
  using std::chrono::steady_clock;
  const steady_clock::time_point give_up = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The predicate may watch state that other threads change without posting
  // anything, so a wait never lasts longer than this before it is asked again.
  constexpr auto kRecheck = std::chrono::milliseconds(10);
  for (;;) {
    Pump();
    if (done()) return true;
    steady_clock::time_point now = steady_clock::now();
    if (now >= give_up) return false;
    State& state = GetState();
    Lock lock(state.mu);
    std::shared_ptr<ThreadQueue> queue = CurrentQueue(lock);
    MSG ignored;
    if (!queue->sent.empty() ||
        NextMessage(state, *queue, &ignored, Take::Keep, NowLocked(state), true)) {
      continue;
    }
    const steady_clock::duration slice = std::min<steady_clock::duration>(give_up - now, kRecheck);
    // A quit left for the owning loop holds everything behind it: only
    // another thread can change anything now, so neither the clock nor the
    // timers are moved on.
    bool quit_waiting = queue->quit_pending || (!queue->posted.empty() && queue->posted.front().message == WM_QUIT);
    if (quit_waiting) {
      queue->wake.wait_for(lock, slice);
    } else {
      WaitForWork(lock, *queue, UINT64_MAX, slice);
    }
  }
}

}  // namespace kvui
