#include "platform/objcore/gps_time_ms.h"

#include <cmath>
#include <cstdio>

TGPSTimeMS::TGPSTimeMS(double seconds) {
  if (!(seconds > 0)) return;  // also a value that is not a number
  const double millis = std::round(seconds * 1000.0);
  SetTotal(millis >= static_cast<double>(kLastMillisecond) ? kLastMillisecond : static_cast<int64_t>(millis));
}

TGPSTimeMS::TGPSTimeMS(const TGPSTimeNS& time) {
  // Half a millisecond and more rounds up.
  SetTotal(int64_t{time.Seconds()} * 1000 + (time.Nanoseconds() + 500000) / 1000000);
}

std::string TGPSTimeMS::DaysAndMilliseconds() const {
  return std::to_string(Days()) + ":" + std::to_string(MillisecondsOfDay());
}

std::string TGPSTimeMS::AsString() const {
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(milliseconds_));
  return TGPSTime(seconds_).AsString() + fraction;
}

std::string TGPSTimeMS::AsString(int parts, int mode, const char* date_pattern, const char* time_pattern) const {
  std::string text = TGPSTime(seconds_).AsString(parts, mode, date_pattern, time_pattern);
  if ((parts & 2) != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(milliseconds_));
    text += fraction;
  }
  return text;
}
