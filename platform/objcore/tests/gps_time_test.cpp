#include <gtest/gtest.h>

#include <cmath>

#include "platform/objcore/gps_time.h"

namespace {

TEST(GpsTime, CountsSecondsFromTheGpsEpochWithoutLeapSeconds) {
  struct Case {
    int y, mo, d, h, mi, s;
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {1980, 1, 6, 0, 0, 0, 0u, "1980-01-06 00:00:00"},
      {1980, 1, 7, 0, 0, 1, 86401u, "1980-01-07 00:00:01"},
      // GPS week 1024 began on 1999-08-22.
      {1999, 8, 22, 0, 0, 0, 1024u * 604800u, "1999-08-22 00:00:00"},
      {2000, 2, 29, 23, 59, 59, 635903999u, "2000-02-29 23:59:59"},
      {2024, 12, 31, 12, 30, 15, 1419683415u, "2024-12-31 12:30:15"},
  };
  for (const Case& c : cases) {
    TGPSTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.Seconds(), c.seconds) << c.text;
    EXPECT_EQ(t.AsString(), c.text);
    EXPECT_EQ(TGPSTime(c.seconds), t);
  }
}

TEST(GpsTime, GivesItsCalendarPartsOnTheGpsScale) {
  struct Case {
    uint32_t seconds;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {0u, 1980, 1, 6, 0, 0, 0},
      // 2005-04-02 00:59:30 GPS: the sample session's end, read without
      // taking the 13 leap seconds of that date off.
      {TGPSTime(2005, 4, 2, 0, 59, 30).Seconds(), 2005, 4, 2, 0, 59, 30},
      {635903999u, 2000, 2, 29, 23, 59, 59},
      {UINT32_MAX, 2116, 2, 12, 6, 28, 15},
  };
  for (const Case& c : cases) {
    const TGPSTime t(c.seconds);
    EXPECT_EQ(t.Year(), c.y) << c.seconds;
    EXPECT_EQ(t.Month(), c.mo) << c.seconds;
    EXPECT_EQ(t.Day(), c.d) << c.seconds;
    EXPECT_EQ(t.Hour(), c.h) << c.seconds;
    EXPECT_EQ(t.Minute(0), c.mi) << c.seconds;
    EXPECT_EQ(t.Second(), c.s) << c.seconds;
  }
}

TEST(GpsTime, OutOfRangeDatesStayInsideTheCount) {
  EXPECT_EQ(TGPSTime(1979, 12, 31, 0, 0, 0).Seconds(), 0u);
  EXPECT_EQ(TGPSTime(2200, 1, 1, 0, 0, 0).Seconds(), UINT32_MAX);
  EXPECT_EQ(TGPSTime().Seconds(), 0u);
}

TEST(GpsTime, OrdersByTime) {
  EXPECT_TRUE(TGPSTime(5) < TGPSTime(6));
  EXPECT_FALSE(TGPSTime(6) < TGPSTime(6));
  EXPECT_TRUE(TGPSTimeNS(5, 999999999) < TGPSTimeNS(6, 0));
  EXPECT_TRUE(TGPSTimeNS(6, 1) < TGPSTimeNS(6, 2));
  EXPECT_FALSE(TGPSTimeNS(6, 2) < TGPSTimeNS(6, 2));
  EXPECT_EQ(TGPSTimeNS(TGPSTime(9)), TGPSTimeNS(9, 0));
}

TEST(GpsTimeNS, KeepsNanosecondsBelowOneSecond) {
  TGPSTimeNS t(10, 2500000000u);
  EXPECT_EQ(t.Seconds(), 12u);
  EXPECT_EQ(t.Nanoseconds(), 500000000u);
  EXPECT_EQ(TGPSTimeNS(86401, 5).AsString(), "1980-01-07 00:00:01.000000005");
}

TEST(GpsTimeNS, WritesTheDateByAPatternAndTheSecondToChosenDecimals) {
  const TGPSTimeNS t(TGPSTime(2005, 4, 2, 0, 5, 9).Seconds(), 996'600'000u);
  EXPECT_EQ(t.AsString(3, 0, "dd-MM-yyyy"), "02-04-2005 00:05:09.996") << "cut, not rounded";
  EXPECT_EQ(t.AsString(0, 0, "d.M.yy"), "2.4.05 00:05:09");
  EXPECT_EQ(t.AsString(12, 0, "yyyy/MM/dd"), "2005/04/02 00:05:09.996600000");
}

}  // namespace

TEST(GpsTime, WritesDateAndTimeByPatternsInGpsTimeOrUtc) {
  const TGPSTime sample(2005, 4, 2, 0, 0, 0);  // GPS - UTC was 13 s then
  const TGPSTime new_year_2017(2017, 1, 1, 0, 0, 18);
  const struct {
    TGPSTime time;
    int parts, mode;
    const char* date;
    const char* time_of_day;
    const char* expected;
  } cases[] = {
      {sample, 3, 0, "yyyy:MM:dd", "HH:mm:ss", "2005:04:02 00:00:00"},
      {sample, 3, 1, "yyyy:MM:dd", "HH:mm:ss", "2005:04:01 23:59:47"},
      {sample, 3, 7, "yyyy:MM:dd", "HH:mm:ss", "2005:04:02 00:00:00"},  // unknown modes show GPS time
      {sample, 3, 0, nullptr, nullptr, "2005-04-02 00:00:00"},
      {sample, 1, 0, "d.M.yy", "HH:mm:ss", "2.4.05"},
      {sample, 2, 1, "yyyy", "h:m:s", "23:59:47"},
      {new_year_2017, 3, 1, nullptr, nullptr, "2017-01-01 00:00:00"},
      {TGPSTime(2017, 1, 1, 0, 0, 17), 3, 1, nullptr, nullptr, "2017-01-01 00:00:00"},  // the leap second
      {TGPSTime(), 3, 1, nullptr, nullptr, "1980-01-06 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.time.AsString(c.parts, c.mode, c.date, c.time_of_day), c.expected);
  }
}

TEST(GpsTimeNS, ComesFromADoubleToTheNearestNanosecondWithinItsRange) {
  struct Case {
    double seconds;
    uint32_t whole, nanos;
  } cases[] = {
      {0.0, 0, 0},
      {-5.0, 0, 0},                              // before the epoch: the epoch
      {1.5, 1, 500000000},
      {2.9999999999, 3, 0},                      // rounds up into the next second
      {796780800.004, 796780800, 4000000},       // an epoch of the sample files, to the microsecond
      {5e9, 0xFFFFFFFFu, 0},                     // past the count: its last second
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const TGPSTimeNS t(c.seconds);
    EXPECT_EQ(t.Seconds(), c.whole);
    EXPECT_NEAR(static_cast<double>(t.Nanoseconds()), c.nanos, 1000.0);
  }
  EXPECT_EQ(TGPSTimeNS(std::nan("")).Seconds(), 0u);
}

TEST(GpsTimeNS, TellsHourMinuteAndSecondOfItsDay) {
  const TGPSTimeNS t(TGPSTime(2005, 4, 2, 13, 45, 7));
  EXPECT_EQ(t.Hour(), 13);
  EXPECT_EQ(t.Minute(), 45);
  EXPECT_EQ(t.Second(), 7);
}

TEST(CurrentTime, IsTheFixedTimeWhileATestFixesIt) {
  const TGPSTimeNS fixed(TGPSTime(2020, 1, 1, 0, 0, 0));
  KVSetCurrentTimeForTests(&fixed);
  EXPECT_EQ(TCurrentTime(), fixed);
  KVSetCurrentTimeForTests(nullptr);
  // The system clock: after the fixed time, GPS ahead of UTC by 18 s now.
  EXPECT_LT(fixed, TCurrentTime());
}
