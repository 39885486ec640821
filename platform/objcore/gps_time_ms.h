// A GPS time to the millisecond, the resolution of epoch times in the
// engines' records and of interval lengths in occupations.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/objcore/gps_time.h"

// Whole seconds since the GPS epoch and the milliseconds within that second
// (0..999). Times stay inside the range of the seconds count: results
// before the epoch give the epoch, results past the end give the last
// millisecond.
class TGPSTimeMS {
 public:
  static constexpr uint32_t kMillisPerSecond = 1000;
  static constexpr int64_t kMillisPerDay = 86400 * 1000;

  constexpr TGPSTimeMS() = default;
  // Milliseconds of a second or more carry into the seconds.
  constexpr TGPSTimeMS(uint32_t seconds, uint32_t milliseconds) { SetTotal(int64_t{seconds} * 1000 + milliseconds); }
  constexpr explicit TGPSTimeMS(TGPSTime time) : seconds_(time.Seconds()) {}
  // Seconds since the epoch, rounded to the nearest millisecond: engines
  // print 29.9996 for an epoch that is 30.000, and a cut would move it a
  // millisecond early. A value that is not a number gives the epoch.
  explicit TGPSTimeMS(double seconds);
  // The nearest millisecond of a time with nanoseconds.
  explicit TGPSTimeMS(const TGPSTimeNS& time);
  // A time given as whole days since the epoch and milliseconds of the day,
  // as result records carry it (milliseconds beyond a day, or negative
  // ones, carry into the days).
  static constexpr TGPSTimeMS FromDayMilliseconds(int32_t days, int32_t milliseconds_of_day) {
    TGPSTimeMS time;
    time.SetTotal(int64_t{days} * kMillisPerDay + milliseconds_of_day);
    return time;
  }

  // A count of milliseconds since the epoch.
  static constexpr TGPSTimeMS FromMilliseconds(int64_t milliseconds) {
    TGPSTimeMS time;
    time.SetTotal(milliseconds);
    return time;
  }

  constexpr uint32_t Seconds() const { return seconds_; }
  constexpr uint32_t mSecond() const { return milliseconds_; }
  // Milliseconds since the epoch.
  constexpr int64_t TotalMilliseconds() const { return int64_t{seconds_} * 1000 + milliseconds_; }
  // Whole days since the epoch, and the milliseconds within that day.
  constexpr int32_t Days() const { return static_cast<int32_t>(seconds_ / 86400); }
  constexpr int32_t MillisecondsOfDay() const {
    return static_cast<int32_t>(seconds_ % 86400 * 1000 + milliseconds_);
  }
  // The GPS week (weeks since the epoch) and the milliseconds since the
  // start of that week (Sunday 00:00:00 GPS time).
  static constexpr int64_t kMillisPerWeek = 7 * kMillisPerDay;
  constexpr uint32_t GpsWeek() const { return static_cast<uint32_t>(TotalMilliseconds() / kMillisPerWeek); }
  constexpr uint32_t MillisecondOfWeek() const {
    return static_cast<uint32_t>(TotalMilliseconds() % kMillisPerWeek);
  }
  // "days:milliseconds", as task files write times.
  std::string DaysAndMilliseconds() const;
  // "yyyy-MM-dd hh:mm:ss.mmm".
  std::string AsString() const;
  // The text of TGPSTime::AsString with the same arguments, the time (parts
  // 2 and 3) followed by "." and three digits of milliseconds: (3, 0, null,
  // null) gives "yyyy-MM-dd hh:mm:ss.mmm" in GPS time.
  std::string AsString(int parts, int mode, const char* date_pattern = nullptr,
                       const char* time_pattern = nullptr) const;
  // Seconds since the epoch with the milliseconds as a fraction. Explicit:
  // a silent conversion would make `time - 5` ambiguous.
  constexpr explicit operator double() const { return seconds_ + milliseconds_ / 1000.0; }

  // Adds a duration held in the same form: its seconds and its
  // milliseconds.
  constexpr void Add(const TGPSTimeMS& duration) { SetTotal(TotalMilliseconds() + duration.TotalMilliseconds()); }
  // The time a count of milliseconds earlier (later for a negative count).
  friend constexpr TGPSTimeMS operator-(const TGPSTimeMS& time, int64_t milliseconds) {
    TGPSTimeMS result;
    result.SetTotal(time.TotalMilliseconds() - milliseconds);
    return result;
  }

  friend constexpr bool operator==(const TGPSTimeMS&, const TGPSTimeMS&) = default;
  friend constexpr std::strong_ordering operator<=>(const TGPSTimeMS& a, const TGPSTimeMS& b) {
    return a.TotalMilliseconds() <=> b.TotalMilliseconds();
  }

 private:
  static constexpr int64_t kLastMillisecond = int64_t{UINT32_MAX} * 1000 + 999;
  constexpr void SetTotal(int64_t total) {
    total = total < 0 ? 0 : total > kLastMillisecond ? kLastMillisecond : total;
    seconds_ = static_cast<uint32_t>(total / 1000);
    milliseconds_ = static_cast<uint16_t>(total % 1000);
  }

  uint32_t seconds_ = 0;
  uint16_t milliseconds_ = 0;
};
