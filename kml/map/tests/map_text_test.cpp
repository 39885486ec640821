#include <gtest/gtest.h>

#include "kml/map/map_kml_text.h"

namespace {

using kml_map::FormatModuleText;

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
