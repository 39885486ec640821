#include "processing/engine/core/engine_turn.h"

#include <chrono>
#include <utility>

#include "framework/strings/module_string.h"
#include "processing/engine/core/core_strings.h"

namespace kvprocessing {
namespace {

std::timed_mutex& TurnMutex() {
  static std::timed_mutex mutex;
  return mutex;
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
                         std::function<void(int32_t)> progress)
    : lock_(TurnMutex(), std::defer_lock) {
  if (!lock_.try_lock()) {
    if (on_wait) on_wait();
    while (!lock_.try_lock_for(std::chrono::milliseconds(20))) {
      if (stop_requested && stop_requested()) return;
    }
  }
  held_ = true;
  std::lock_guard guard(TargetMutex());
  Target() = std::move(progress);
}

TEngineTurn::~TEngineTurn() {
  if (!held_) return;
  std::lock_guard guard(TargetMutex());
  Target() = nullptr;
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
