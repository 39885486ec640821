#include "platform/objcore/gps_time.h"

#include <cstdio>

#include "platform/objcore/civil_days.h"

namespace {

struct CivilTime {
  int64_t year, month, day, hour, minute, second;
};

CivilTime CivilFromGpsSeconds(uint32_t gps_seconds) {
  const int64_t unix_seconds = int64_t{gps_seconds} + kv::DaysFromCivil(1980, 1, 6) * 86400;
  const int64_t rest = unix_seconds % 86400;
  const kv::CivilDate date = kv::CivilFromDays(unix_seconds / 86400);
  return {date.year, date.month, date.day, rest / 3600, rest / 60 % 60, rest % 60};
}

}  // namespace

TGPSTime::TGPSTime(int year, int month, int day, int hour, int minute, int second) {
  const int64_t days = kv::DaysFromCivil(year, month, day) - kv::DaysFromCivil(1980, 1, 6);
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

int TGPSTime::Year() const { return static_cast<int>(CivilFromGpsSeconds(seconds_).year); }
int TGPSTime::Month() const { return static_cast<int>(CivilFromGpsSeconds(seconds_).month); }
int TGPSTime::Day() const { return static_cast<int>(CivilFromGpsSeconds(seconds_).day); }
int TGPSTime::Hour() const { return static_cast<int>(CivilFromGpsSeconds(seconds_).hour); }
int TGPSTime::Minute(int) const { return static_cast<int>(CivilFromGpsSeconds(seconds_).minute); }
int TGPSTime::Second() const { return static_cast<int>(CivilFromGpsSeconds(seconds_).second); }

std::string TGPSTimeNS::AsString() const {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09u", static_cast<unsigned>(nanoseconds_));
  return TGPSTime(seconds_).AsString() + fraction;
}
