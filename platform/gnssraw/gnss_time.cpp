#include "platform/gnssraw/gnss_time.h"

#include "platform/objcore/civil_days.h"

namespace kv::gnssraw {
namespace {

using kv::DaysFromCivil;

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
  const kv::CivilDate date = kv::CivilFromDays(days + kGpsEpochDays);
  c.year = static_cast<int>(date.year);
  c.month = date.month;
  c.day = date.day;
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  c.nanoseconds = time.nanoseconds;
  return c;
}

}  // namespace kv::gnssraw
