#include "platform/objcore/gps_time.h"

#include <cstdio>

#include "platform/objcore/civil_days.h"
#include "platform/objcore/leap_seconds.h"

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

// One pattern: runs of a field letter give the field, two or more letters
// zero-padded (four for the year), one letter as few digits as needed; two
// year letters give the year of the century.
void AppendPattern(std::string& text, const CivilTime& t, const char* pattern) {
  char field[32];
  for (const char* p = pattern; *p != '\0';) {
    size_t run = 1;
    while (p[run] == *p) ++run;
    int64_t value = -1;
    switch (*p) {
      case 'y': value = run >= 4 || run == 1 ? t.year : t.year % 100; break;
      case 'M': value = t.month; break;
      case 'd': value = t.day; break;
      case 'H': case 'h': value = t.hour; break;
      case 'm': value = t.minute; break;
      case 's': value = t.second; break;
      default: break;
    }
    if (value < 0) {
      text.append(run, *p);
    } else {
      const int width = *p == 'y' && run >= 4 ? 4 : run >= 2 ? 2 : 1;
      std::snprintf(field, sizeof field, "%0*lld", width, static_cast<long long>(value));
      text += field;
    }
    p += run;
  }
}

}  // namespace

std::string TGPSTime::AsString(int parts, int mode, const char* date_pattern, const char* time_pattern) const {
  uint32_t seconds = seconds_;
  if (mode == 1) {
    const auto leap = static_cast<uint32_t>(GpsMinusUtcAt(*this));
    seconds = seconds >= leap ? seconds - leap : 0;
  }
  const CivilTime t = CivilFromGpsSeconds(seconds);
  std::string text;
  if (parts & 1) AppendPattern(text, t, date_pattern != nullptr ? date_pattern : "yyyy-MM-dd");
  if ((parts & 3) == 3) text += ' ';
  if (parts & 2) AppendPattern(text, t, time_pattern != nullptr ? time_pattern : "HH:mm:ss");
  return text;
}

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

std::string TGPSTimeNS::AsString(int decimals, uint32_t, const char* date_pattern) const {
  const CivilTime t = CivilFromGpsSeconds(seconds_);
  std::string text;
  char field[32];
  for (const char* p = date_pattern != nullptr ? date_pattern : ""; *p != '\0';) {
    size_t run = 1;
    while (p[run] == *p) ++run;
    if (*p == 'd' || *p == 'M') {
      const int64_t value = *p == 'd' ? t.day : t.month;
      std::snprintf(field, sizeof field, run >= 2 ? "%02lld" : "%lld", static_cast<long long>(value));
      text += field;
    } else if (*p == 'y') {
      std::snprintf(field, sizeof field, run >= 4 ? "%04lld" : "%02lld",
                    static_cast<long long>(run >= 4 ? t.year : t.year % 100));
      text += field;
    } else {
      text.append(run, *p);
    }
    p += run;
  }
  std::snprintf(field, sizeof field, " %02lld:%02lld:%02lld", static_cast<long long>(t.hour),
                static_cast<long long>(t.minute), static_cast<long long>(t.second));
  text += field;
  if (decimals > 0) {
    std::snprintf(field, sizeof field, "%09u", static_cast<unsigned>(nanoseconds_));
    text += '.';
    text.append(field, static_cast<size_t>(decimals > 9 ? 9 : decimals));
  }
  return text;
}
