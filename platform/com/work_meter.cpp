/*
 * Turns reports of bytes read and objects made into one percentage, through a thread-local pointer
 * to the meter in force on the calling thread. The worker's NoteRead and NoteObjectMade fill the
 * atomic counters, and Percent may read them from another thread at the same time. The guards save
 * the previous pointer and put it back, so they nest when destroyed in reverse order.
 */
#include "platform/com/work_meter.h"

#include <algorithm>

namespace kv {

namespace {
thread_local WorkMeter* this_threads_meter = nullptr;
}  // namespace

WorkMeter* ThreadWorkMeter() { return this_threads_meter; }

WorkMeter::OnThisThread::OnThisThread(WorkMeter& meter) : previous_(this_threads_meter) {
  this_threads_meter = &meter;
}

WorkMeter::OnThisThread::~OnThisThread() { this_threads_meter = previous_; }

void WorkMeter::Restart() {
  size_.store(0);
  read_.store(0);
  elements_.store(0);
  made_.store(0);
  shown_.store(0);
}

void WorkMeter::NoteRead(uint64_t done, uint64_t total, uint64_t elements) {
  if (total == 0) return;
  done = std::min(done, total);
  elements_.store(elements, std::memory_order_relaxed);
  // Objects made while reading (none, for a reader that builds its own
  // tree first) are no part of the making that follows.
  if (done == total) made_.store(0, std::memory_order_relaxed);
  read_.store(done, std::memory_order_relaxed);
  // Stored last with release: a Percent that loads this size also sees the read and element counts
  // stored before it.
  size_.store(total, std::memory_order_release);
}

int32_t WorkMeter::Percent() const {
  const uint64_t size = size_.load(std::memory_order_acquire);
  int32_t percent = 0;
  if (size != 0) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t elements = elements_.load(std::memory_order_relaxed);
    const uint64_t made = made_.load(std::memory_order_relaxed);
    const double reading = static_cast<double>(read) / static_cast<double>(size);
    const double making =
        read < size || elements == 0 ? 0.0 : std::min(1.0, static_cast<double>(made) / static_cast<double>(elements));
    // With the file fully read and 50 objects made for 200 elements, this gives 33 + 0.25 * 66 =
    // 49.5, cut to 49.
    percent = static_cast<int32_t>(reading * kReadingPercent + making * (kMostPercent - kReadingPercent));
  }
  percent = std::clamp(percent, 0, kMostPercent);
  int32_t shown = shown_.load();
  // A failed exchange reloads `shown`, so the loop ends once this or another thread has stored at
  // least `percent`.
  while (percent > shown && !shown_.compare_exchange_weak(shown, percent)) {
  }
  return std::max(percent, shown);
}

}  // namespace kv
