/*
 * Admit opens a period at its first request, and whichever of Admit and Tick first finds it over
 * hands out its unwritten count, once.
 */
#include "collaboration/server/minute_budget.h"

TMinuteBudget::Admission TMinuteBudget::Admit(uint64_t now, bool marked) {
  std::lock_guard lock(mutex_);
  Admission admission;
  if (open_ && now >= start_ + kPeriodMs) admission.ended = End();
  if (!open_) {
    open_ = true;
    start_ = now;
  }
  if (written_ < perPeriod_) {
    ++written_;
    admission.write = true;
  } else {
    ++unwritten_.count;
    if (marked) ++unwritten_.marked;
  }
  return admission;
}

std::optional<TMinuteBudget::Unwritten> TMinuteBudget::Tick(uint64_t now, bool closing) {
  std::lock_guard lock(mutex_);
  if (!open_ || (!closing && now < start_ + kPeriodMs)) return std::nullopt;
  return End();
}

// The caller holds mutex_, which is not recursive. With perPeriod_ at 20, 25 requests end as a
// count of 5, and 20 or fewer as nothing.
std::optional<TMinuteBudget::Unwritten> TMinuteBudget::End() {
  open_ = false;
  written_ = 0;
  const Unwritten ended = unwritten_;
  unwritten_ = {};
  if (ended.count == 0) return std::nullopt;
  return ended;
}
