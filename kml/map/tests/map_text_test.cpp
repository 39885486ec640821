#include <gtest/gtest.h>

#include "kml/map/map_kml_text.h"

namespace {

using kml_map::FormatModuleText;
using kml_map::UtcWhenText;

TEST(MapTimeStamps, AreWrittenInUtcWithTheLeapSecondsInForceTakenOff) {
  struct Case {
    TGPSTime gps;
    const char* when;
  };
  const Case cases[] = {
      // 14 s in 2006.
      {TGPSTime(2006, 3, 5, 14, 7, 9), "2006-03-05T14:06:55Z"},
      // At the GPS epoch both scales agree.
      {TGPSTime(1980, 1, 6, 0, 0, 0), "1980-01-06T00:00:00Z"},
      // 18 s since 2017: the GPS clock's 00:00:18 is UTC's midnight.
      {TGPSTime(2017, 1, 1, 0, 0, 18), "2017-01-01T00:00:00Z"},
      // The inserted second 2016-12-31 23:59:60 (GPS 00:00:17) is written as
      // the next second's 00: KML refuses a 60th second.
      {TGPSTime(2017, 1, 1, 0, 0, 17), "2017-01-01T00:00:00Z"},
      {TGPSTime(2017, 1, 1, 0, 0, 16), "2016-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(UtcWhenText(c.gps), c.when) << c.gps.AsString();
}

TEST(MapModuleFormats, FillTextsAndNumbersInOrderAndNeverReadPastTheArguments) {
  EXPECT_EQ(FormatModuleText("Height: %f / Code: %s", {12.5, "CP"}), "Height: 12.500000 / Code: CP");
  EXPECT_EQ(FormatModuleText("Start time: %s End Time: %s\r\nComment: %s", {"a", "b", "c"}),
            "Start time: a End Time: b\r\nComment: c");
  // A format asking for more than it is given keeps the rest as it stands.
  EXPECT_EQ(FormatModuleText("%s and %s", {"one"}), "one and %s");
  EXPECT_EQ(FormatModuleText("100%% %d %", {}), "100% %d %");
  // Numbers never take the user's decimal comma.
  EXPECT_EQ(FormatModuleText("%f", {-0.0000004}), "-0.000000");
}

TEST(MapTimeSpans, CarryNanosecondsIntoSeconds) {
  const TGPSTimeNS end = kml_map::EndOfSpan(TGPSTimeNS(100, 600'000'000), TGPSTimeNS(3570, 500'000'000));
  EXPECT_EQ(end.Seconds(), 3671u);
  EXPECT_EQ(end.Nanoseconds(), 100'000'000u);
  EXPECT_EQ(kml_map::EndOfSpan(TGPSTimeNS(UINT32_MAX - 1, 0), TGPSTimeNS(10, 0)).Seconds(), UINT32_MAX);
}

}  // namespace
