// Epoch times of raw GNSS data: GPS time to the nanosecond (RINEX writes
// times to 100 ns), counted from 1980-01-06 00:00:00 without leap seconds.
#pragma once

#include <compare>
#include <cstdint>

namespace kv::gnssraw {

struct GpsTime {
  int64_t seconds = 0;       // since 1980-01-06 00:00:00
  uint32_t nanoseconds = 0;  // 0..999999999

  friend constexpr auto operator<=>(const GpsTime&, const GpsTime&) = default;
  friend constexpr bool operator==(const GpsTime&, const GpsTime&) = default;
};

struct CalendarTime {
  int year = 1980, month = 1, day = 6, hour = 0, minute = 0, second = 0;
  uint32_t nanoseconds = 0;
};

// Plain day arithmetic (proleptic Gregorian); no range check here, the
// readers check the fields they parse.
GpsTime GpsTimeFromCalendar(const CalendarTime& calendar);
CalendarTime CalendarFromGpsTime(GpsTime time);

// Shifts by whole seconds (moving between UTC-based and GPS time).
constexpr GpsTime AddSeconds(GpsTime time, int64_t seconds) { return {time.seconds + seconds, time.nanoseconds}; }

}  // namespace kv::gnssraw
