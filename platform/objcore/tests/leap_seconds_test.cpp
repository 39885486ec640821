#include <gtest/gtest.h>

#include "platform/objcore/leap_seconds.h"

namespace {

struct Step {
  int year, month, day;  // first UTC day of the new value
  int value;
};

// Every step since the GPS epoch: the day before keeps the old value.
const Step kSteps[] = {
    {1981, 7, 1, 1},  {1982, 7, 1, 2},  {1983, 7, 1, 3},  {1985, 7, 1, 4},  {1988, 1, 1, 5},  {1990, 1, 1, 6},
    {1991, 1, 1, 7},  {1992, 7, 1, 8},  {1993, 7, 1, 9},  {1994, 7, 1, 10}, {1996, 1, 1, 11}, {1997, 7, 1, 12},
    {1999, 1, 1, 13}, {2006, 1, 1, 14}, {2009, 1, 1, 15}, {2012, 7, 1, 16}, {2015, 7, 1, 17}, {2017, 1, 1, 18},
};

TEST(LeapSeconds, StepsOnTheFirstDayOfEachNewValue) {
  for (const Step& s : kSteps) {
    const TGPSTime midnight(s.year, s.month, s.day, 0, 0, 0);
    const TGPSTime day_before(midnight.Seconds() - 86400);
    const std::string date = midnight.AsString();
    EXPECT_EQ(GpsMinusUtcOnDate(s.year, s.month, s.day), s.value) << date;
    EXPECT_EQ(GpsMinusUtcOnDate(s.year, s.month, s.day + 1), s.value) << date;
    const std::string before = day_before.AsString();
    const int y = std::stoi(before.substr(0, 4)), m = std::stoi(before.substr(5, 2)), d = std::stoi(before.substr(8, 2));
    EXPECT_EQ(GpsMinusUtcOnDate(y, m, d), s.value - 1) << before;
  }
}

TEST(LeapSeconds, HoldsBeforeTheFirstAndAfterTheLastStep) {
  EXPECT_EQ(GpsMinusUtcOnDate(1980, 1, 6), 0);
  EXPECT_EQ(GpsMinusUtcOnDate(1979, 12, 31), 0);
  EXPECT_EQ(GpsMinusUtcOnDate(1981, 6, 30), 0);
  EXPECT_EQ(GpsMinusUtcOnDate(2005, 4, 2), 13);  // the sample files' day
  EXPECT_EQ(GpsMinusUtcOnDate(2012, 10, 31), 16);  // the navigation samples' day
  EXPECT_EQ(GpsMinusUtcOnDate(2026, 12, 13), 18);
}

// In GPS time the step comes the new difference later than the UTC
// midnight it belongs to.
TEST(LeapSeconds, InGpsTimeTheStepComesWhenUtcReachesMidnight) {
  for (const Step& s : kSteps) {
    const uint32_t utc_midnight_in_gps = TGPSTime(s.year, s.month, s.day, 0, 0, 0).Seconds() + s.value;
    EXPECT_EQ(GpsMinusUtcAt(TGPSTime(utc_midnight_in_gps)), s.value) << s.year;
    EXPECT_EQ(GpsMinusUtcAt(TGPSTime(utc_midnight_in_gps - 1)), s.value - 1) << s.year;
  }
  EXPECT_EQ(GpsMinusUtcAt(TGPSTime()), 0);
  EXPECT_EQ(GpsMinusUtcAt(TGPSTime(UINT32_MAX)), 18);
}

}  // namespace
