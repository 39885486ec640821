// Transverse Mercator grids and UTM zones, judged by PROJ's cs2cs run as a
// process on the same points.
#include "platform/geo/transverse_mercator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/geo/tests/cct_oracle.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

struct GridCase {
  const char* what;
  double latitude, longitude;  // degrees
  TransverseMercatorParams params;
  std::string cs2cs;  // the same grid for cs2cs
  // EPSG:4326 expects latitude first, a +proj=longlat definition longitude first, so the input
  // order has to follow the definition used.
  bool longitude_first = false;
};

// The EPSG codes for UTM on WGS84 are 32600 plus the zone in the north and 32700 plus the zone in
// the south: 54N is 32654, 33S is 32733.
std::string UtmEpsg(const UtmZone& z) {
  return "EPSG:4326 EPSG:" + std::to_string((z.north ? 32600 : 32700) + z.zone);
}

GridCase Utm(const char* what, double latitude, double longitude, const char* zone_name) {
  // The optional is dereferenced without a check, so zone_name has to be one that ParseUtmZoneName
  // accepts.
  const UtmZone zone = *ParseUtmZoneName(zone_name);
  return {what, latitude, longitude, UtmZoneParams(zone), UtmEpsg(zone)};
}

class TransverseMercatorGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fails rather than skips, so a machine without the tool cannot report these grids as checked.
    if (!geo_test::HaveCs2cs()) FAIL() << "PROJ's cs2cs (Debian package proj-bin) is needed to judge the grids";
  }
};

TEST_F(TransverseMercatorGrid, ProjectsAsCs2csDoesNorthSouthAndOffOrigin) {
  // Zone z has its central meridian at 6z - 183 degrees. Zone 1N is therefore tested exactly on
  // its meridian of -177, and zone 33S at 2.9 degrees from its meridian of 15, just inside the 3
  // degree half width. The last case is the only one with a latitude of origin other than the
  // equator; its parameters repeat the cs2cs definition.
  const GridCase cases[] = {
      Utm("GEONET 0759 in zone 54N", 35.1608750388, 139.61383725278, "UTM 54N"),
      Utm("GEONET 3040 in zone 54N", 35.13206614047, 139.62430213017, "UTM 54N"),
      Utm("Cape Town in zone 34S", -33.9249, 18.4241, "UTM 34S"),
      Utm("near the edge of zone 33S", -25.0, 17.9, "UTM 33S"),
      Utm("on the equator in zone 1N", 0.0, -177.0, "UTM 1N"),
      {"a local grid with a latitude of origin", 35.2, 139.7, {139.5, 0.9999, 20000, 10000, 35.0},
       "+proj=longlat +ellps=WGS84 +to +proj=tmerc +lat_0=35 +lon_0=139.5 +k=0.9999 +x_0=20000 +y_0=10000 "
       "+ellps=WGS84 +units=m",
       true},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto oracle = c.longitude_first ? geo_test::RunCs2cs(c.cs2cs, {c.longitude, c.latitude, 0})
                                          : geo_test::RunCs2cs(c.cs2cs, {c.latitude, c.longitude, 0});
    ASSERT_TRUE(oracle.has_value()) << "cs2cs did not answer for " << c.cs2cs;
    const TransverseMercator grid(c.params);
    double northing = 0, easting = 0;
    // Forward gives northing before easting, cs2cs prints easting first, so the comparisons cross
    // over.
    grid.Forward(c.latitude * kDegree, c.longitude * kDegree, northing, easting);
    EXPECT_NEAR(easting, (*oracle)[0], 1e-4);
    EXPECT_NEAR(northing, (*oracle)[1], 1e-4);
    double latitude = 0, longitude = 0;
    // Fed with Forward's unrounded output, so this checks the round trip far more tightly than the
    // comparison with cs2cs: 1e-10 degrees is about a hundredth of a millimetre on the ground.
    grid.Reverse(northing, easting, latitude, longitude);
    EXPECT_NEAR(latitude / kDegree, c.latitude, 1e-10);
    EXPECT_NEAR(longitude / kDegree, c.longitude, 1e-10);
  }
}

TEST_F(TransverseMercatorGrid, GivesTheFiguresTheReportsAreCheckedAgainst) {
  const TransverseMercator zone54n(UtmZoneParams({54, true}));
  double northing = 0, easting = 0;
  zone54n.Forward(35.1608750388 * kDegree, 139.61383725278 * kDegree, northing, easting);
  // The tolerance is half a unit of the last decimal given, so the result has to round to these
  // figures.
  EXPECT_NEAR(easting, 373754.2364, 5e-5);
  EXPECT_NEAR(northing, 3891763.2725, 5e-5);
}

TEST(UtmZoneNames, ParseAsUsersWriteThemAndRefuseTheRest) {
  const struct {
    const char* name;
    int zone;  // 0: refused
    bool north;
  } cases[] = {{"UTM 54N", 54, true}, {"UTM 33S", 33, false}, {"utm 1 n", 1, true}, {"UTM60S", 60, false},
               {"UTM 0N", 0, true},   {"UTM 61N", 0, true},   {"UTM 54", 0, true},  {"UTM 54X", 0, true},
               {"UTM 054N", 0, true}, {"GK 54N", 0, true},    {"", 0, true},        {"UTM -4N", 0, true}};
  // Case and blanks are free, but the number must be 1 to 60 without a leading zero and be
  // followed by N or S; a missing hemisphere is refused, not assumed to be north.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto zone = ParseUtmZoneName(c.name);
    ASSERT_EQ(zone.has_value(), c.zone != 0);
    if (!zone) continue;
    EXPECT_EQ(zone->zone, c.zone);
    EXPECT_EQ(zone->north, c.north);
    // The name written for a zone must parse back to the same zone, whatever spelling it was first
    // read from.
    EXPECT_EQ(*ParseUtmZoneName(UtmZoneName(*zone)), *zone);
  }
  const TransverseMercatorParams south = UtmZoneParams({33, false});
  // 6 * 33 - 183 = 15. The false northing of 10,000,000 m keeps northings positive south of the
  // equator.
  EXPECT_EQ(south.central_meridian, 15.0);
  EXPECT_EQ(south.scale_factor, 0.9996);
  EXPECT_EQ(south.false_easting, 500000.0);
  EXPECT_EQ(south.false_northing, 10000000.0);
}

TEST_F(TransverseMercatorGrid, ConvertsCoordinatePointsThroughTheGridForm) {
  const ComPtr<IGeoCoordSystem> wgs84 = CreateWgs84Datum();
  const ComPtr<IGeoCoordSystem> grid = CreateTransverseMercatorGrid(UtmZoneParams({33, false}));
  const double latitude = -25.0, longitude = 17.9, height = 1234.5;
  GeoCoordPoint geodetic(wgs84.Get(), latitude * kDegree, longitude * kDegree, height, geo::kGeodeticComplete);
  GeoCoordPoint planar;
  // The two systems know nothing of each other; the datum turns the point into Earth-centred
  // coordinates and the grid takes it from there.
  ASSERT_TRUE(geodetic.Convert(planar, grid.Get(), geo::kFormGrid, nullptr, nullptr));
  ASSERT_TRUE(planar.IsGrid());
  const auto oracle = geo_test::RunCs2cs("EPSG:4326 EPSG:32733", {latitude, longitude, height});
  ASSERT_TRUE(oracle.has_value());
  EXPECT_NEAR(planar.GetCoord(0), (*oracle)[1], 1e-4);  // northing
  EXPECT_NEAR(planar.GetCoord(1), (*oracle)[0], 1e-4);  // easting
  // The projection acts on the horizontal position only, so the ellipsoidal height must come
  // through unchanged.
  EXPECT_NEAR(planar.GetCoord(2), height, 1e-6);

  GeoCoordPoint back;
  ASSERT_TRUE(planar.Convert(back, wgs84.Get(), geo::kFormGeodetic, nullptr, nullptr));
  back.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  EXPECT_NEAR(back.GetCoord(0), latitude, 1e-10);
  EXPECT_NEAR(back.GetCoord(1), longitude, 1e-10);
  EXPECT_NEAR(back.GetCoord(2), height, 1e-6);
}

// GeographicLib's GeoConvert, run as a process, as a second judge of the
// UTM zones named as users name them: grid to geodetic (the way KML files
// are written) to 1e-9 degrees, geodetic to grid to a micrometre.
std::vector<double> GeoConvert(const std::string& options, const std::string& input) {
  std::vector<double> values;
  // Error output is merged into the pipe, where its words are dropped as non-numbers. A missing
  // tool thus ends in an empty vector, which the callers' size checks report.
  FILE* pipe = popen(("echo '" + input + "' | GeoConvert " + options + " -p 6 2>&1").c_str(), "r");
  if (pipe == nullptr) return values;
  char token[128];
  // The width of 127 leaves room for the terminating zero in the 128-byte buffer.
  while (fscanf(pipe, "%127s", token) == 1) {
    char* end = nullptr;
    const double v = std::strtod(token, &end);
    // The whole token must be a number. For "54n" strtod stops at the n, so the zone name is
    // dropped and only the coordinates are kept.
    if (end != token && *end == '\0') values.push_back(v);
  }
  pclose(pipe);
  return values;
}

TEST(UtmZoneGrids, AgreeWithGeoConvertBothWays) {
  const ComPtr<IGeoCoordSystem> wgs84 = CreateWgs84Datum();
  const ComPtr<IGeoCoordSystem> grid = CreateTransverseMercatorGrid(UtmZoneParams(*ParseUtmZoneName("UTM 54N")));
  // The point takes northing before easting, while GeoConvert's input below has the easting first
  // after the zone. The mask marks all three coordinates as present.
  const GeoCoordPoint planar(grid.Get(), 3890000.456, 365000.123, 75.8, geo::kFormGrid | geo::kPresentMask);
  GeoCoordPoint geodetic;
  ASSERT_TRUE(planar.Convert(geodetic, wgs84.Get(), geo::kFormGeodetic, nullptr, nullptr));
  geodetic.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  // With -g the tool prints latitude and longitude in degrees, in the same order as the point
  // holds them.
  const std::vector<double> judged = GeoConvert("-g", "54n 365000.123 3890000.456");
  ASSERT_EQ(judged.size(), 2u) << "GeoConvert (Debian geographiclib-tools) is needed to judge the grid";
  EXPECT_NEAR(geodetic.GetCoord(0), judged[0], 1e-9);
  EXPECT_NEAR(geodetic.GetCoord(1), judged[1], 1e-9);
  EXPECT_NEAR(geodetic.GetCoord(2), 75.8, 1e-6);

  // The sample's station 3040.
  const GeoCoordPoint station(wgs84.Get(), 35.13206614047 * kDegree, 139.62430213017 * kDegree, 75.8027,
                              geo::kGeodeticComplete);
  GeoCoordPoint projected;
  ASSERT_TRUE(station.Convert(projected, grid.Get(), geo::kFormGrid, nullptr, nullptr));
  const std::vector<double> utm = GeoConvert("-u", "35.13206614047 139.62430213017");
  ASSERT_EQ(utm.size(), 2u) << "the zone name is not a number: easting and northing";
  // GeoConvert prints easting before northing and the point holds northing first, so the indexes
  // cross.
  EXPECT_NEAR(projected.GetCoord(1), utm[0], 1e-6);
  EXPECT_NEAR(projected.GetCoord(0), utm[1], 1e-6);
}

}  // namespace
