// Times on the GPS time scale: seconds since 1980-01-06 00:00:00, counted
// without leap seconds, so a calendar date maps to seconds by plain day
// arithmetic.
#pragma once

#include <cstdint>
#include <string>

// A whole-second GPS time, stored as one 32-bit count (4 bytes, as property
// values carry it). The default is the GPS epoch itself.
class TGPSTime {
 public:
  constexpr TGPSTime() = default;
  constexpr explicit TGPSTime(uint32_t seconds) : seconds_(seconds) {}
  // A calendar time (month 1..12, day 1..31). Times before the epoch give
  // the epoch, times past the 32-bit range give its last second.
  TGPSTime(int year, int month, int day, int hour, int minute, int second);

  constexpr uint32_t Seconds() const { return seconds_; }
  // "yyyy-MM-dd hh:mm:ss".
  std::string AsString() const;
  // What `parts` asks for: 1 the date, 2 the time, 3 the date, one blank and
  // the time. The date as `date_pattern` lays it out ("yyyy", "yy", "MM",
  // "M", "dd", "d"; null: "yyyy-MM-dd"), the time as `time_pattern` does
  // ("HH", "H", "mm", "m", "ss", "s"; "hh" and "h" also count hours 0-23;
  // null: "HH:mm:ss"); any other character stands as it is. `mode` 1 shows
  // UTC (the leap seconds in force taken off), any other value GPS time.
  std::string AsString(int parts, int mode, const char* date_pattern, const char* time_pattern) const;

  // The calendar parts of the time, read on the GPS scale itself (no leap
  // seconds are taken off). Minute's argument is accepted for callers that
  // pass one and changes nothing.
  int Year() const;
  int Month() const;  // 1..12
  int Day() const;    // 1..31
  int Hour() const;
  int Minute(int = 0) const;
  int Second() const;

  friend constexpr bool operator==(const TGPSTime&, const TGPSTime&) = default;
  friend constexpr bool operator<(const TGPSTime& a, const TGPSTime& b) { return a.seconds_ < b.seconds_; }

 private:
  uint32_t seconds_ = 0;
};
static_assert(sizeof(TGPSTime) == 4);

// A GPS time with nanoseconds: two 32-bit fields, whole seconds since the
// epoch first, then the nanoseconds within that second (0..999999999).
class TGPSTimeNS {
 public:
  constexpr TGPSTimeNS() = default;
  // Nanoseconds of a second or more carry into the seconds.
  constexpr TGPSTimeNS(uint32_t seconds, uint32_t nanoseconds)
      : seconds_(seconds + nanoseconds / kNanosPerSecond), nanoseconds_(nanoseconds % kNanosPerSecond) {}
  constexpr explicit TGPSTimeNS(TGPSTime time) : seconds_(time.Seconds()) {}
  // Seconds since the epoch as a floating-point number, rounded to the
  // nearest nanosecond (a double carries about a microsecond at today's
  // counts). Before the epoch, or not a number, gives the epoch; past the
  // 32-bit range its last second.
  explicit TGPSTimeNS(double seconds);

  constexpr uint32_t Seconds() const { return seconds_; }
  constexpr uint32_t Nanoseconds() const { return nanoseconds_; }
  double AsDouble() const { return seconds_ + nanoseconds_ / 1e9; }
  // The time of day on the GPS scale (no leap seconds taken off).
  int Hour() const { return static_cast<int>(seconds_ % 86400 / 3600); }
  int Minute() const { return static_cast<int>(seconds_ % 3600 / 60); }
  int Second() const { return static_cast<int>(seconds_ % 60); }
  // "yyyy-MM-dd hh:mm:ss.nnnnnnnnn".
  std::string AsString() const;
  // The date as `date_pattern` lays it out ("dd", "d", "MM", "M", "yyyy",
  // "yy"; any other character stands as it is), a blank, then
  // "hh:mm:ss" with `decimals` (0..9) digits of the second, cut, not
  // rounded. GPS time, no time zone; `flags` is for options to come (0).
  std::string AsString(int decimals, uint32_t flags, const char* date_pattern) const;

  friend constexpr bool operator==(const TGPSTimeNS&, const TGPSTimeNS&) = default;
  friend constexpr bool operator<(const TGPSTimeNS& a, const TGPSTimeNS& b) {
    return a.seconds_ != b.seconds_ ? a.seconds_ < b.seconds_ : a.nanoseconds_ < b.nanoseconds_;
  }

 private:
  static constexpr uint32_t kNanosPerSecond = 1000000000u;
  uint32_t seconds_ = 0;
  uint32_t nanoseconds_ = 0;
};
static_assert(sizeof(TGPSTimeNS) == 8);

// The present moment as a GPS time: the system clock (UTC) with the leap
// seconds in force added. Tests and demos fix it with
// KVSetCurrentTimeForTests, so "now" in a dialog or a filter is repeatable.
class TCurrentTime : public TGPSTimeNS {
 public:
  TCurrentTime();
};

// Fixes what TCurrentTime answers (process-wide); null goes back to the
// system clock.
void KVSetCurrentTimeForTests(const TGPSTimeNS* now);
