#include "platform/objcore/leap_seconds.h"

#include <cstdio>

namespace {

struct LeapStep {
  int year, month, day;  // the UTC date from whose midnight the value holds
  int gps_minus_utc;
};

// The steps announced by the IERS since the GPS epoch.
constexpr LeapStep kSteps[] = {
    {1981, 7, 1, 1},  {1982, 7, 1, 2},  {1983, 7, 1, 3},  {1985, 7, 1, 4},  {1988, 1, 1, 5},  {1990, 1, 1, 6},
    {1991, 1, 1, 7},  {1992, 7, 1, 8},  {1993, 7, 1, 9},  {1994, 7, 1, 10}, {1996, 1, 1, 11}, {1997, 7, 1, 12},
    {1999, 1, 1, 13}, {2006, 1, 1, 14}, {2009, 1, 1, 15}, {2012, 7, 1, 16}, {2015, 7, 1, 17}, {2017, 1, 1, 18},
};

constexpr long DateKey(int year, int month, int day) { return year * 10000L + month * 100L + day; }

}  // namespace

int GpsMinusUtcOnDate(int year, int month, int day) {
  const long key = DateKey(year, month, day);
  int value = 0;
  for (const LeapStep& step : kSteps)
    if (key >= DateKey(step.year, step.month, step.day)) value = step.gps_minus_utc;
  return value;
}

int GpsMinusUtcAt(TGPSTime time) {
  int value = 0;
  for (const LeapStep& step : kSteps) {
    const uint64_t in_force = uint64_t{TGPSTime(step.year, step.month, step.day, 0, 0, 0).Seconds()} +
                              static_cast<uint64_t>(step.gps_minus_utc);
    if (time.Seconds() >= in_force) value = step.gps_minus_utc;
  }
  return value;
}

TUtcDateTime GpsToUtc(TGPSTime time) {
  // Within an inserted second the difference still has its old value, so
  // the plain subtraction already lands on the new day's first second.
  const auto leap = static_cast<uint32_t>(GpsMinusUtcAt(time));
  const TGPSTime utc(time.Seconds() >= leap ? time.Seconds() - leap : 0);
  return {utc.Year(), utc.Month(), utc.Day(), utc.Hour(), utc.Minute(), utc.Second()};
}

std::string UtcDateTimeText(TGPSTime time) {
  const TUtcDateTime t = GpsToUtc(time);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}
