#include "platform/objcore/gps_time.h"

#include <cstdio>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct CivilTime {
  int64_t year, month, day, hour, minute, second;
};

CivilTime CivilFromGpsSeconds(uint32_t gps_seconds) {
  const int64_t unix_seconds = int64_t{gps_seconds} + DaysFromCivil(1980, 1, 6) * 86400;
  const int64_t z = unix_seconds / 86400 + 719468;
  const int64_t rest = unix_seconds % 86400;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  return {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
}

}  // namespace

TGPSTime::TGPSTime(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1980, 1, 6);
  const int64_t total = days * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + second;
  if (total < 0)
    seconds_ = 0;
  else if (total > int64_t{UINT32_MAX})
    seconds_ = UINT32_MAX;
  else
    seconds_ = static_cast<uint32_t>(total);
}

std::string TGPSTime::AsString() const {
  const CivilTime t = CivilFromGpsSeconds(seconds_);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(t.year),
                static_cast<long long>(t.month), static_cast<long long>(t.day), static_cast<long long>(t.hour),
                static_cast<long long>(t.minute), static_cast<long long>(t.second));
  return text;
}

std::string TGPSTimeNS::AsString() const {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(nanoseconds_));
  return TGPSTime(seconds_).AsString() + fraction;
}
