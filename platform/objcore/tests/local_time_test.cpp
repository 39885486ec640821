// The local wall-clock time follows the process's "now", fixed time
// included, in the machine's time zone.
#include "platform/objcore/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/objcore/gps_time.h"

namespace {

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = getenv("TZ")) saved_ = tz, had_ = true;
  }
  void TearDown() override {
    KVSetCurrentTimeForTests(nullptr);
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(LocalTime, FixedNowIsShownInTheTimeZoneWithLeapSecondsTakenOff) {
  // 2024-03-05 10:20:30 UTC is GPS 18 seconds later.
  const TGPSTimeNS fixed(TGPSTime(2024, 3, 5, 10, 20, 48).Seconds(), 250000000);
  KVSetCurrentTimeForTests(&fixed);
  struct Case {
    const char* tz;
    uint16_t day, hour;
  } cases[] = {{"UTC0", 5, 10}, {"CET-1", 5, 11}, {"EST5", 5, 5}, {"NZST-13", 5, 23}};
  for (const Case& c : cases) {
    Zone(c.tz);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2024) << c.tz;
    EXPECT_EQ(t.wMonth, 3) << c.tz;
    EXPECT_EQ(t.wDay, c.day) << c.tz;
    EXPECT_EQ(t.wHour, c.hour) << c.tz;
    EXPECT_EQ(t.wMinute, 20) << c.tz;
    EXPECT_EQ(t.wSecond, 30) << c.tz;
    EXPECT_EQ(t.wMilliseconds, 250) << c.tz;
    EXPECT_EQ(t.wDayOfWeek, 2) << c.tz;  // a Tuesday
  }
}

TEST_F(LocalTime, WithoutAFixedTimeItIsTheSystemClock) {
  Zone("UTC0");
  SYSTEMTIME t{};
  GetLocalTime(&t);
  const time_t now = time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  EXPECT_EQ(t.wYear, utc.tm_year + 1900);
  EXPECT_EQ(t.wDay, utc.tm_mday);
}

}  // namespace
