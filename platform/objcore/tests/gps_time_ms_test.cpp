#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/objcore/gps_time_ms.h"

namespace {

TEST(GpsTimeMS, MillisecondsCarryIntoSeconds) {
  const TGPSTimeMS t(10, 2500);
  EXPECT_EQ(t.Seconds(), 12u);
  EXPECT_EQ(t.mSecond(), 500u);
  EXPECT_EQ(TGPSTimeMS(TGPSTime(86401)), TGPSTimeMS(86401, 0));
  EXPECT_EQ(TGPSTimeMS(86401, 5).AsString(), "1980-01-07 00:00:01.005");
  EXPECT_EQ(TGPSTimeMS::FromMilliseconds(86401005), TGPSTimeMS(86401, 5));
  EXPECT_EQ(TGPSTimeMS::FromMilliseconds(-1), TGPSTimeMS());
}

// Engines print clock-corrected times: a cut would put an epoch that is
// 30.000 at 29.999 and it would match nothing.
TEST(GpsTimeMS, SecondsAsADoubleRoundToTheNearestMillisecond) {
  const uint32_t day = TGPSTime(2005, 4, 2, 0, 0, 0).Seconds();
  struct Case {
    double seconds;
    uint32_t whole, millis;
  } cases[] = {
      {29.9996, 29 + 1, 0},
      {29.9994, 29, 999},
      {12.3454, 12, 345},
      {12.3456, 12, 346},
      {0.0004, 0, 0},
      {0.0006, 0, 1},
      {day + 3359.996, day + 3359, 996},
      {day + 3359.9996, day + 3360, 0},
      {day + 86399.9999, day + 86400, 0},
  };
  for (const Case& c : cases) {
    const TGPSTimeMS t(c.seconds);
    EXPECT_EQ(t.Seconds(), c.whole) << c.seconds;
    EXPECT_EQ(t.mSecond(), c.millis) << c.seconds;
  }
}

TEST(GpsTimeMS, ValuesOutsideTheRangeStayInIt) {
  const TGPSTimeMS last(UINT32_MAX, 999);
  EXPECT_EQ(TGPSTimeMS(-1.0), TGPSTimeMS());
  EXPECT_EQ(TGPSTimeMS(std::nan("")), TGPSTimeMS());
  EXPECT_EQ(TGPSTimeMS(1e12), last);
  EXPECT_EQ(TGPSTimeMS(std::numeric_limits<double>::infinity()), last);
  EXPECT_EQ(TGPSTimeMS(UINT32_MAX, 5000), last);
  EXPECT_EQ(TGPSTimeMS(1, 0) - 1001, TGPSTimeMS());
  EXPECT_EQ(last - (-1), last);
  TGPSTimeMS t = last;
  t.Add(TGPSTimeMS(1, 0));
  EXPECT_EQ(t, last);
}

TEST(GpsTimeMS, TakesTheNearestMillisecondOfATimeWithNanoseconds) {
  EXPECT_EQ(TGPSTimeMS(TGPSTimeNS(100, 995999900)), TGPSTimeMS(100, 996));
  EXPECT_EQ(TGPSTimeMS(TGPSTimeNS(100, 5000000)), TGPSTimeMS(100, 5));
  EXPECT_EQ(TGPSTimeMS(TGPSTimeNS(100, 499999)), TGPSTimeMS(100, 0));
  EXPECT_EQ(TGPSTimeMS(TGPSTimeNS(100, 500000)), TGPSTimeMS(100, 1));
  EXPECT_EQ(TGPSTimeMS(TGPSTimeNS(100, 999600000)), TGPSTimeMS(101, 0));
}

TEST(GpsTimeMS, AddsADurationAndSubtractsMilliseconds) {
  TGPSTimeMS start(1000, 996);
  start.Add(TGPSTimeMS(3570, 5));
  EXPECT_EQ(start, TGPSTimeMS(4571, 1));
  // An occupation's last epoch: its end less the interval.
  EXPECT_EQ(TGPSTimeMS(4000, 0) - 30000, TGPSTimeMS(3970, 0));
  EXPECT_EQ(TGPSTimeMS(4000, 4) - 5, TGPSTimeMS(3999, 999));
  EXPECT_EQ(TGPSTimeMS(4000, 4) - (-996), TGPSTimeMS(4001, 0));
}

TEST(GpsTimeMS, OrdersByTime) {
  EXPECT_LT(TGPSTimeMS(5, 999), TGPSTimeMS(6, 0));
  EXPECT_LT(TGPSTimeMS(6, 1), TGPSTimeMS(6, 2));
  EXPECT_FALSE(TGPSTimeMS(6, 2) < TGPSTimeMS(6, 2));
  EXPECT_LE(TGPSTimeMS(6, 2), TGPSTimeMS(6, 2));
  EXPECT_GT(TGPSTimeMS(7, 0), TGPSTimeMS(6, 999));
  EXPECT_NE(TGPSTimeMS(7, 0), TGPSTimeMS(7, 1));
}

TEST(GpsTimeMS, SplitsIntoDaysAndMillisecondsOfTheDay) {
  struct Case {
    TGPSTimeMS time;
    int32_t days, millis;
    const char* text;
  } cases[] = {
      {TGPSTimeMS(), 0, 0, "0:0"},
      {TGPSTimeMS(86399, 999), 0, 86399999, "0:86399999"},
      {TGPSTimeMS(86400, 0), 1, 0, "1:0"},
      // 2005-04-02 00:55:59.996, an epoch of a sample file.
      {TGPSTimeMS(TGPSTime(2005, 4, 2, 0, 55, 59).Seconds(), 996), 9218, 3359996, "9218:3359996"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.time.Days(), c.days) << c.text;
    EXPECT_EQ(c.time.MillisecondsOfDay(), c.millis) << c.text;
    EXPECT_EQ(c.time.DaysAndMilliseconds(), c.text);
    EXPECT_EQ(TGPSTimeMS::FromDayMilliseconds(c.days, c.millis), c.time) << c.text;
  }
  EXPECT_EQ(TGPSTimeMS::FromDayMilliseconds(1, -1), TGPSTimeMS(86399, 999));
  EXPECT_EQ(TGPSTimeMS::FromDayMilliseconds(0, 86400000), TGPSTimeMS(86400, 0));
  EXPECT_EQ(TGPSTimeMS::FromDayMilliseconds(-1, 0), TGPSTimeMS());
}

// Week numbers as the GPS calendars print them: 2005-04-02 is a Saturday
// of week 1316, 2012-10-31 a Wednesday of week 1712.
TEST(GpsTimeMS, GivesTheGpsWeekAndTheMillisecondOfThatWeek) {
  const TGPSTimeMS saturday(TGPSTime(2005, 4, 2, 0, 55, 59).Seconds(), 996);
  EXPECT_EQ(saturday.GpsWeek(), 1316u);
  EXPECT_EQ(saturday.MillisecondOfWeek(), 6u * 86400000u + 3359996u);
  const TGPSTimeMS wednesday(TGPSTime(2012, 10, 31, 12, 0, 0).Seconds(), 0);
  EXPECT_EQ(wednesday.GpsWeek(), 1712u);
  EXPECT_EQ(wednesday.MillisecondOfWeek(), 3u * 86400000u + 43200000u);
  EXPECT_EQ(TGPSTimeMS(604799, 999).GpsWeek(), 0u) << "the last millisecond of week 0";
  EXPECT_EQ(TGPSTimeMS(604800, 0).GpsWeek(), 1u);
  EXPECT_EQ(TGPSTimeMS(604800, 0).MillisecondOfWeek(), 0u);
}

}  // namespace

TEST(GpsTimeMS, TextByPartsCarriesTheMillisecondsAndTheDoubleItsFraction) {
  // 2005-04-02 00:48:00.004 GPS time, as an epoch record holds it.
  const TGPSTimeMS epoch(796438080, 4);
  EXPECT_EQ(epoch.AsString(3, 0), "2005-04-02 00:48:00.004");
  EXPECT_EQ(epoch.AsString(3, 0, nullptr, nullptr), epoch.AsString());
  EXPECT_EQ(epoch.AsString(1, 0), "2005-04-02") << "no time, no milliseconds";
  EXPECT_EQ(epoch.AsString(2, 0), "00:48:00.004");
  EXPECT_EQ(TGPSTimeMS(0, 999).AsString(3, 0), "1980-01-06 00:00:00.999");
  EXPECT_DOUBLE_EQ(static_cast<double>(epoch), 796438080.004);
  EXPECT_EQ(TGPSTimeMS(static_cast<double>(epoch)), epoch) << "the double reads back to the millisecond";
}
