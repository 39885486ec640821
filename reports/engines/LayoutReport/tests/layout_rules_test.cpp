// The cut sheet's differences between a staked point and its design point:
// grid positions differ in their own system; geodetic ones are judged
// against GeographicLib's CartConvert -l (local east, north, up at the
// design point, heights 0), with the staked point placed by GeodSolve's
// direct problem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/geo/standard_systems.h"
#include "reports/engines/LayoutReport/layout_rules.h"
#include "reports/engines/tests/sample_job.h"

namespace {

using namespace layout_report;

constexpr double kRadian = M_PI / 180.0;

// A null system leaves only the numbers to compare. Without `with_height` the flags mark just the
// first two coordinates as present, so the height still passed in must not be read as one.
GeoCoordPoint Grid(double north, double east, double height, bool with_height = true) {
  return GeoCoordPoint(nullptr, north, east, height,
                       geo::kFormGrid | (with_height ? geo::kPresentMask : geo::kPresentFirst | geo::kPresentFirst << 1));
}

// The direction is a signed angle clockwise from north, from the staked minus the design position.
// Point (1001, 2001) against (1000, 2000) gives differences 1 and 1, so offset sqrt(2) and
// direction 45; due west gives -90 and due south 180. Coinciding points must give direction 0, not
// an empty value.
TEST(LayoutDifferences, GridPointsDifferInTheirOwnSystem) {
  const GeoCoordPoint design = Grid(1000, 2000, 10.00);
  struct Case {
    double north, east;
    uint16_t column;
    double value;
  } cases[] = {
      {1001, 2001, kColumnOffset, std::sqrt(2.0)},  {1001, 2001, kColumnOffsetDirection, 45},
      {1001, 2001, kColumnNorthDifference, 1},       {1001, 2001, kColumnEastDifference, 1},
      {1000, 1999, kColumnOffsetDirection, -90},    {999, 2000, kColumnOffsetDirection, 180},
      {1000, 2000, kColumnOffset, 0},               {1000, 2000, kColumnOffsetDirection, 0},
  };
  for (const Case& c : cases) {
    const auto v = StakeValue(design, Grid(c.north, c.east, 10), c.column);
    // The value is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(v) << c.column;
    EXPECT_NEAR(*v, c.value, 1e-9) << "column " << c.column << " at " << c.north << ", " << c.east;
  }
}

// Cut(Fill) is design minus staked height: 10.00 - 10.07 = -0.07. Cut and Fill split that value by
// sign, and the side that does not apply is exactly 0, not empty.
TEST(LayoutDifferences, HeightsGiveCutAndFill) {
  const GeoCoordPoint design = Grid(0, 0, 10.00);
  const GeoCoordPoint higher = Grid(0, 0, 10.07);
  EXPECT_NEAR(*StakeValue(design, higher, kColumnHeightDifference), 0.07, 1e-12);
  EXPECT_NEAR(*StakeValue(design, higher, kColumnCutFill), -0.07, 1e-12);
  EXPECT_EQ(*StakeValue(design, higher, kColumnCut), 0.0);
  EXPECT_NEAR(*StakeValue(design, higher, kColumnFill), 0.07, 1e-12);
  const GeoCoordPoint lower = Grid(0, 0, 9.5);
  EXPECT_NEAR(*StakeValue(design, lower, kColumnCut), 0.5, 1e-12);
  EXPECT_EQ(*StakeValue(design, lower, kColumnFill), 0.0);

  // The height 0 is passed but not flagged as present. A result of 10 here would mean that the
  // flag was ignored.
  const GeoCoordPoint flat = Grid(0, 0, 0, false);
  EXPECT_FALSE(StakeValue(design, flat, kColumnHeightDifference)) << "no height, no height difference";
  EXPECT_FALSE(StakeValue(flat, design, kColumnCut));
  EXPECT_TRUE(StakeValue(design, flat, kColumnOffset)) << "the plan still works";
  EXPECT_FALSE(StakeValue(design, higher, kColumnTimeStamp)) << "only the difference columns have values";
  EXPECT_FALSE(StakeValue(design, higher, kColumnCoordinate1));
}

TEST(LayoutDifferences, GeodeticPointsTurnIntoNorthAndEastAtTheDesignPoint) {
  ASSERT_TRUE(table_test::HaveProgram("CartConvert") && table_test::HaveProgram("GeodSolve"))
      << "the judges CartConvert and GeodSolve (Debian package geographiclib-tools) are missing";
  const double lat0 = 35.13206614047, lon0 = 139.62430213017;
  struct Case {
    double azimuth, distance;
  } cases[] = {{30, 1.5}, {-120, 0.8}, {90, 25}, {180, 0.02}};
  ComPtr<IGeoCoordSystem> wgs84 = CreateWgs84Datum();
  for (const Case& c : cases) {
    std::ostringstream direct;
    // Default stream precision is six digits, which would turn 35.13206614047 into 35.1321 and
    // move the point by nearly 4 m. Seventeen digits carry a double through text unchanged.
    direct.precision(17);
    direct << "echo '" << lat0 << ' ' << lon0 << ' ' << c.azimuth << ' ' << c.distance << "' | GeodSolve -p 12";
    const auto at = table_test::JudgeNumbers(direct.str());
    ASSERT_GE(at.size(), 2u);
    const double lat = at[0], lon = at[1];
    std::ostringstream local;
    local.precision(17);
    // Height 0 is given for both the point and the origin, while the points below carry about 75.8
    // m. The north and east differences must therefore not depend on the heights.
    local << "echo '" << lat << ' ' << lon << " 0' | CartConvert -l " << lat0 << ' ' << lon0 << " 0 -p 9";
    const auto enu = table_test::JudgeNumbers(local.str());
    ASSERT_GE(enu.size(), 2u);
    // CartConvert prints east before north, the reverse of the latitude and longitude order above.
    const double east = enu[0], north = enu[1];

    const GeoCoordPoint design(wgs84, lat0 * kRadian, lon0 * kRadian, 75.8027, geo::kGeodeticComplete);
    const GeoCoordPoint staked(wgs84, lat * kRadian, lon * kRadian, 75.87, geo::kGeodeticComplete);
    EXPECT_NEAR(*StakeValue(design, staked, kColumnNorthDifference), north, 1e-6) << c.azimuth;
    EXPECT_NEAR(*StakeValue(design, staked, kColumnEastDifference), east, 1e-6) << c.azimuth;
    EXPECT_NEAR(*StakeValue(design, staked, kColumnOffset), std::hypot(east, north), 1e-6);
    // The angle limit is strictest for the shortest case: 1e-4 degrees at 0.02 m is a sideways
    // error of about 3.5e-8 m.
    EXPECT_NEAR(*StakeValue(design, staked, kColumnOffsetDirection), std::atan2(east, north) / kRadian, 1e-4);
    EXPECT_NEAR(*StakeValue(design, staked, kColumnHeightDifference), 0.0673, 1e-9);
  }
}

}  // namespace
