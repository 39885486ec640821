// The wall-clock time of the process's clock: what TCurrentTime answers
// (the system clock, or the time tests fix with KVSetCurrentTimeForTests),
// as a calendar time in the machine's time zone. Message times and other
// times a user reads as "now" come from here, so tests see the same local
// time as the GPS "now".
#pragma once

#include <cstdint>

struct SYSTEMTIME {
  uint16_t wYear;
  uint16_t wMonth;      // 1..12
  uint16_t wDayOfWeek;  // 0 Sunday .. 6 Saturday
  uint16_t wDay;        // 1..31
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* out);
