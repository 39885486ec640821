// The geodetic and Cartesian records of a CORS block describe one point:
// GeographicLib's CartConvert on the GRS80 ellipsoid must carry the one
// into the other within the files' own rounding.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "sidemodules/sheetparser/tests/parser_test_support.h"

namespace {

using namespace sheetparser_test;

bool HaveCartConvert() { return std::system("command -v CartConvert >/dev/null 2>&1") == 0; }

// Converts latitude, longitude (degrees) and height to X, Y, Z on GRS80.
bool CartConvert(double latitude, double longitude, double height, std::array<double, 3>& xyz) {
  char command[256];
  std::snprintf(command, sizeof(command),
                "echo '%.12f %.12f %.4f' | CartConvert -e 6378137 1/298.257222101 -p 6", latitude, longitude,
                height);
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return false;
  char output[256] = {};
  bool read = std::fgets(output, sizeof(output), pipe) != nullptr;
  pclose(pipe);
  if (!read) return false;
  std::istringstream values(output);
  return static_cast<bool>(values >> xyz[0] >> xyz[1] >> xyz[2]);
}

TEST(CorsCrossCheck, GeodeticAndCartesianRecordsAgreeWithinTwoMillimetres) {
  if (!HaveCartConvert()) GTEST_SKIP() << "CartConvert (Debian package geographiclib-tools) is not installed";
  RecordingCallback callback;
  ParseRun run = RunParser(DataPath("cors_several_blocks.txt"), FileTypeCORS, callback);
  ASSERT_TRUE(run.parsed);
  ASSERT_EQ(run.records.size() % 2, 0u);
  ASSERT_FALSE(run.records.empty());
  for (size_t i = 0; i < run.records.size(); i += 2) {
    const GeoCoordPoint& cartesian = run.records[i].Point;
    const GeoCoordPoint& geodetic = run.records[i + 1].Point;
    ASSERT_TRUE(cartesian.IsCartesian());
    ASSERT_TRUE(geodetic.IsEllipsoidal());
    std::array<double, 3> converted{};
    ASSERT_TRUE(CartConvert(geodetic.GetCoord(0) / kRadiansPerDegree, geodetic.GetCoord(1) / kRadiansPerDegree,
                            geodetic.GetCoord(2), converted));
    for (int d = 0; d < 3; ++d) {
      EXPECT_NEAR(converted[d], cartesian.GetCoord(d), 0.002) << "record " << i << " direction " << d;
    }
  }
}

}  // namespace
