#pragma once
// Lines that a peer can make the server write as often as he likes (a
// password lookup for any name he sends, a message to any name he writes
// to) are written at a bounded rate: in each minute the first few write
// their lines, the rest are only counted, and once the minute is over the
// window writes one line that says how many. Asked from the terminal's
// thread, the file port's and the window's.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

class TMinuteBudget {
 public:
  static constexpr uint64_t kPeriodMs = 60000;

  explicit TMinuteBudget(size_t perPeriod) : perPeriod_(perPeriod) {}

  // What a minute that ended did not write; `marked` counts those that
  // came marked (a lookup of a user nobody knows).
  struct Unwritten {
    size_t count = 0;
    size_t marked = 0;
  };
  struct Admission {
    bool write = false;                // write this one's lines
    std::optional<Unwritten> ended;    // a minute ended: its count, to write first
  };
  Admission Admit(uint64_t now, bool marked = false);
  // The count of a minute that is over (or, with `closing`, of the one
  // under way): the window asks once a second, and when it stops.
  std::optional<Unwritten> Tick(uint64_t now, bool closing = false);

 private:
  std::optional<Unwritten> End();

  const size_t perPeriod_;
  std::mutex mutex_;
  bool open_ = false;
  uint64_t start_ = 0;
  size_t written_ = 0;
  Unwritten unwritten_;
};
