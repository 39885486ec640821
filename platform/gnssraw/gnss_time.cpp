#include "platform/gnssraw/gnss_time.h"

namespace kv::gnssraw {
namespace {

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

constexpr int64_t kGpsEpochDays = 3657;  // 1980-01-06 after 1970-01-01

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

GpsTime GpsTimeFromCalendar(const CalendarTime& c) {
  const int64_t days = DaysFromCivil(c.year, c.month, c.day) - kGpsEpochDays;
  return {days * 86400 + c.hour * 3600 + c.minute * 60 + c.second, c.nanoseconds};
}

CalendarTime CalendarFromGpsTime(GpsTime time) {
  CalendarTime c;
  const int64_t days = FloorDiv(time.seconds, 86400);
  const int64_t rest = time.seconds - days * 86400;
  CivilFromDays(days + kGpsEpochDays, c.year, c.month, c.day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanoseconds = time.nanoseconds;
  return c;
}

}  // namespace kv::gnssraw
