#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/objcore/civil_days.h"
#include "platform/objcore/colour.h"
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

namespace {

// tzdata's list of TAI - UTC steps: "<NTP seconds> <TAI - UTC>" per line,
// NTP seconds counted from 1900-01-01; GPS - UTC is TAI - UTC - 19.
struct ListedStep {
  int year, month, day;
  int gps_minus_utc;
};

std::vector<ListedStep> ReadLeapSecondsList(const char* path) {
  std::vector<ListedStep> steps;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int64_t ntp_seconds = 0;
    int tai_minus_utc = 0;
    if (!(fields >> ntp_seconds >> tai_minus_utc)) continue;
    const kv::CivilDate date = kv::CivilFromDays(kv::DaysFromCivil(1900, 1, 1) + ntp_seconds / 86400);
    steps.push_back({static_cast<int>(date.year), date.month, date.day, tai_minus_utc - 19});
  }
  return steps;
}

constexpr const char* kTzdataList = "/usr/share/zoneinfo/leap-seconds.list";

TEST(LeapSeconds, AgreeWithTzdatasListOnTheFirstOfEveryMonth) {
  ASSERT_TRUE(std::filesystem::exists(kTzdataList))
      << kTzdataList << " is missing: tzdata's leap-second list judges the table (Debian: tzdata)";
  const std::vector<ListedStep> listed = ReadLeapSecondsList(kTzdataList);
  ASSERT_GE(listed.size(), 28u) << "the list holds every step since 1972";
  // Every step falls on the first of a month, so a check there and on the
  // day before each first finds any step the table has and the list lacks.
  for (int year = 1980; year <= 2035; ++year)
    for (int month = 1; month <= 12; ++month) {
      int expected = 0;
      for (const ListedStep& s : listed)
        if (s.gps_minus_utc >= 0 && kv::DaysFromCivil(year, month, 1) >= kv::DaysFromCivil(s.year, s.month, s.day))
          expected = s.gps_minus_utc;
      if (year == 1980 && month == 1) expected = 0;  // the GPS epoch itself
      EXPECT_EQ(GpsMinusUtcOnDate(year, month, 1), expected) << year << "-" << month;
      const kv::CivilDate before = kv::CivilFromDays(kv::DaysFromCivil(year, month, 1) - 1);
      const int day_before = GpsMinusUtcOnDate(static_cast<int>(before.year), before.month, before.day);
      EXPECT_TRUE(day_before == expected || day_before == expected - 1) << year << "-" << month;
    }
}

// A time inside the second inserted at the end of 2005-12-31 (23:59:60
// UTC) is written as the next second, since a dateTime has no second 60.
TEST(GpsToUtc, TakesOffTheLeapSecondsAndWritesAnInsertedSecondAsTheNextOne) {
  struct Case {
    TGPSTime gps;
    const char* utc;
  };
  const TGPSTime new_year_2006(2006, 1, 1, 0, 0, 0);  // on the GPS calendar
  const Case cases[] = {
      {TGPSTime(2006, 3, 5, 14, 7, 9), "2006-03-05T14:06:55Z"},
      {TGPSTime(2005, 4, 2, 0, 0, 0), "2005-04-01T23:59:47Z"},
      {TGPSTime(new_year_2006.Seconds() + 12), "2005-12-31T23:59:59Z"},
      {TGPSTime(new_year_2006.Seconds() + 13), "2006-01-01T00:00:00Z"},  // 23:59:60 UTC
      {TGPSTime(new_year_2006.Seconds() + 14), "2006-01-01T00:00:00Z"},
      {TGPSTime(new_year_2006.Seconds() + 15), "2006-01-01T00:00:01Z"},
      {TGPSTime(2017, 1, 1, 0, 0, 18), "2017-01-01T00:00:00Z"},
      {TGPSTime(2026, 12, 13, 20, 0, 0), "2026-12-13T19:59:42Z"},
      {TGPSTime(), "1980-01-06T00:00:00Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcDateTimeText(c.gps), c.utc) << c.gps.AsString();
  EXPECT_EQ(GpsToUtc(TGPSTime(2006, 3, 5, 14, 7, 9)), (TUtcDateTime{2006, 3, 5, 14, 6, 55}));
}

TEST(TColor, NamesTheViewsColoursWithRedInTheLowByte) {
  EXPECT_EQ(TColor::LtRed, 0x0000FFu);
  EXPECT_EQ(TColor::LtGreen, 0x00FF00u);
  EXPECT_EQ(TColor::LtBlue, 0xFF0000u);
  EXPECT_EQ(TColor::Gray, 0x808080u);
  EXPECT_EQ(TColor::LtMagenta, 0xFF00FFu);
}

}  // namespace
