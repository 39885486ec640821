// The one clock of the process. Window timers, message times and anything
// else that waits for "N milliseconds later" read it, so tests can replace
// real time with a clock that moves only when told.
//
// The clock is process-wide, not per thread: a virtual clock installed by a
// test drives the timers of every thread at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvui {

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual uint64_t NowMs() const = 0;
};

// Real elapsed time (a steady clock, unaffected by changes of the date).
class SteadyClock final : public IClock {
 public:
  uint64_t NowMs() const override;
};

// A clock that stands still until AdvanceClock moves it.
//
// With `advance_when_idle`, a thread that waits for messages in GetMessage
// or PumpUntil while only its own timers are pending moves the clock on to
// its earliest timer instead of waiting forever. Without it, such a thread
// waits until another thread calls AdvanceClock: use that when a test drives
// a worker's message loop step by step.
class VirtualClock final : public IClock {
 public:
  explicit VirtualClock(uint64_t start_ms = 0, bool advance_when_idle = true)
      : now_(start_ms), advance_when_idle_(advance_when_idle) {}
  uint64_t NowMs() const override { return now_.load(); }
  bool AdvancesWhenIdle() const { return advance_when_idle_; }

 private:
  friend struct ClockAccess;
  std::atomic<uint64_t> now_;
  const bool advance_when_idle_;
};

// Real elapsed time that a test may move ahead (SkipClockAhead): a whole
// process that a test drives from outside (kvhost under its clock seam)
// runs in real time, and meets a wait of seconds at once when the test
// says so.
class SkippingClock final : public IClock {
 public:
  uint64_t NowMs() const override { return steady_.NowMs() + ahead_.load(); }

 private:
  friend struct ClockAccess;
  SteadyClock steady_;
  std::atomic<uint64_t> ahead_{0};
};

// Installs `clock` for the whole process (null: the steady clock). Pending
// timers keep the time they had left, measured on the new clock.
void SetClock(std::shared_ptr<IClock> clock);
std::shared_ptr<IClock> GetClock();
uint64_t ClockNowMs();

// Moves the installed virtual clock forward and wakes every thread waiting
// for messages, so timers that became due fire when they pump. Answers false
// (and does nothing) when the installed clock is not a virtual clock.
bool AdvanceClock(uint64_t ms);

// Moves the installed skipping clock `ms` ahead and wakes every thread
// waiting for messages or for the clock; timers that became due fire. False
// (and nothing done) when the installed clock is not a skipping clock.
bool SkipClockAhead(uint64_t ms);

// Waits until the clock reads `until_ms` or `done` holds and answers
// whether `done` holds. The wait sleeps: it wakes when the time comes, when
// the clock is moved or replaced, and when WakeClockWaiters is called, which
// whoever makes `done` true calls (a stop request) so that the wait ends at
// once. `done` is asked with the clock's lock held: it must be quick and
// take no lock of its own.
bool WaitForClock(uint64_t until_ms, const std::function<bool()>& done);
void WakeClockWaiters();

}  // namespace kvui
