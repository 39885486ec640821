#include "processing/engine/core/engine_turn.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "framework/strings/module_string.h"
#include "processing/engine/core/core_strings.h"

namespace kvprocessing {
namespace {

// The turn is a flag under a lock with a condition to wait on, rather than
// a timed mutex: a waiter that must look at its stop request every 20 ms
// then waits on a plain lock, which every thread checker follows.
struct TTurn {
  std::mutex mutex;
  std::condition_variable freed;
  bool taken = false;
};

TTurn& Turn() {
  static TTurn turn;
  return turn;
}

// Guards the target itself: the holder sets and clears it, workers write
// through it.
std::mutex& TargetMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(int32_t)>& Target() {
  static std::function<void(int32_t)> target;
  return target;
}

}  // namespace

TEngineTurn::TEngineTurn(std::function<bool()> stop_requested, std::function<void()> on_wait,
                         std::function<void(int32_t)> progress) {
  TTurn& turn = Turn();
  std::unique_lock lock(turn.mutex);
  if (turn.taken) {
    lock.unlock();
    if (on_wait) on_wait();
    lock.lock();
    while (!turn.freed.wait_for(lock, std::chrono::milliseconds(20), [&] { return !turn.taken; })) {
      lock.unlock();
      const bool stop = stop_requested && stop_requested();
      lock.lock();
      if (stop) return;
    }
  }
  turn.taken = true;
  lock.unlock();
  held_ = true;
  std::lock_guard guard(TargetMutex());
  Target() = std::move(progress);
}

TEngineTurn::~TEngineTurn() {
  if (!held_) return;
  {
    std::lock_guard guard(TargetMutex());
    Target() = nullptr;
  }
  TTurn& turn = Turn();
  {
    std::lock_guard lock(turn.mutex);
    turn.taken = false;
  }
  turn.freed.notify_one();
}

YString WaitingForTurnText() {
  YString text = LoadModuleString(core_strings::kWaitingForEngine);
  return text.empty() ? YString("Waiting for another processing to finish...") : text;
}

bool SetModuleProgress(int32_t percent) {
  std::lock_guard guard(TargetMutex());
  if (!Target()) return false;
  Target()(percent);
  return true;
}

bool HasModuleProgressTarget() {
  std::lock_guard guard(TargetMutex());
  return static_cast<bool>(Target());
}

}  // namespace kvprocessing
