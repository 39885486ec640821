#include "platform/objcore/local_time.h"

#include <time.h>

#include "platform/objcore/gps_time.h"
#include "platform/objcore/leap_seconds.h"

namespace {
constexpr int64_t kGpsEpochUnix = 315964800;  // 1980-01-06 00:00:00 UTC
}  // namespace

void GetLocalTime(SYSTEMTIME* out) {
  if (out == nullptr) return;
  const TCurrentTime now;
  const TGPSTime whole(now.Seconds());
  const time_t unix_seconds = static_cast<time_t>(int64_t{now.Seconds()} - GpsMinusUtcAt(whole) + kGpsEpochUnix);
  struct tm local {};
  localtime_r(&unix_seconds, &local);
  out->wYear = static_cast<uint16_t>(local.tm_year + 1900);
  out->wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  out->wDay = static_cast<uint16_t>(local.tm_mday);
  out->wHour = static_cast<uint16_t>(local.tm_hour);
  out->wMinute = static_cast<uint16_t>(local.tm_min);
  out->wSecond = static_cast<uint16_t>(local.tm_sec);
  out->wMilliseconds = static_cast<uint16_t>(now.Nanoseconds() / 1000000);
}
