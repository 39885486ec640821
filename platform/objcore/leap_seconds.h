// GPS time runs ahead of UTC by the leap seconds inserted into UTC since
// the GPS epoch (1980-01-06, when both agreed).
#pragma once

#include <cstdint>
#include <string>

#include "platform/objcore/gps_time.h"

// GPS − UTC in whole seconds on a UTC calendar date (month 1..12). Leap
// seconds take effect at 0:00 UTC of the day after the one they end;
// dates before the first one (1981-07-01) give 0. The table ends with the
// step of 2017-01-01 (18 s); a later step needs a new entry here.
int GpsMinusUtcOnDate(int year, int month, int day);

// GPS − UTC at a moment given in GPS time: a step comes into force at the
// GPS time that reads its UTC midnight plus the new difference.
int GpsMinusUtcAt(TGPSTime time);

// A moment on the UTC calendar.
struct TUtcDateTime {
  int year = 1980;
  int month = 1;  // 1..12
  int day = 6;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;  // 0..59: an inserted leap second is never shown as 60
  friend bool operator==(const TUtcDateTime&, const TUtcDateTime&) = default;
};

// The UTC calendar time of a GPS time: GPS time less the leap seconds in
// force at that moment. A moment inside an inserted leap second (23:59:60
// UTC) reads as the next second, 00:00:00 of the new day, because the
// texts it is written into (XML Schema's dateTime) have no second 60.
TUtcDateTime GpsToUtc(TGPSTime time);
// The same as an XML Schema dateTime in UTC: "2006-03-05T14:06:55Z".
std::string UtcDateTimeText(TGPSTime time);
