// Earth-centred and geodetic coordinates and the local north-east-up axes,
// checked against PROJ (cct), an implementation independent of the one the
// library is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/geo/geo_calc.h"
#include "platform/geo/tests/cct_oracle.h"

namespace {

using geo_test::RunCct;

// The places and PROJ's figures are in degrees, the library's angles in radians.
constexpr double kRad = std::numbers::pi / 180.0;

struct Place {
  double lat, lon, h;  // degrees, metres
};
// Both hemispheres, the date line, near a pole, below the ellipsoid and in
// orbit height.
const Place kPlaces[] = {
    {0, 0, 0}, {47.3769, 8.5417, 408.2}, {-33.8688, 151.2093, 58.0}, {40.7128, -74.006, -32.5},
    {-54.8019, -68.303, 3000}, {89.9, 179.99, 12.0}, {-89.95, -120.0, -50.0}, {10.0, 100.0, 20200000.0},
};

class EllipsoidConversion : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests need no check of their
  // own.
  void SetUp() override {
    if (!geo_test::HaveCct()) GTEST_SKIP() << "PROJ's cct (Debian package proj-bin) is not installed";
  }
};

TEST_F(EllipsoidConversion, GeodeticToEarthCentredAgreesWithProjOnWgs84AndGrs80) {
  const Ellipsoid wgs84;
  // GRS80 has the same semi-major axis as WGS84 and a polar radius only about 0.1 mm different.
  // The tolerance of 1e-6 m is tight enough to notice if the two were mixed up.
  const Ellipsoid grs80(6378137.0, 1 / 298.257222101);
  for (const Place& p : kPlaces) {
    for (const auto& [ellipsoid, name] : {std::pair{&wgs84, "WGS84"}, std::pair{&grs80, "GRS80"}}) {
      // PROJ takes longitude first, the triad below latitude first.
      auto expected = RunCct(std::string("+proj=cart +ellps=") + name, {p.lon, p.lat, p.h});
      ASSERT_TRUE(expected) << "cct failed";
      triad xyz(p.lat * kRad, p.lon * kRad, p.h);
      // Converts in place: the triad holds latitude, longitude and height before the call and X,
      // Y, Z after it.
      ellipsoid->BLH_to_XYZ(xyz);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], (*expected)[i], 1e-6) << name << " " << p.lat << " " << p.lon;
    }
  }
}

TEST_F(EllipsoidConversion, EarthCentredToGeodeticAgreesWithProj) {
  const Ellipsoid wgs84;
  for (const Place& p : kPlaces) {
    // PROJ's inverse is a closed-form approximation that drifts by
    // millimetres at orbit heights; near the Earth it is exact enough.
    if (std::fabs(p.h) > 10000) continue;
    // PROJ's own forward result is the common starting point, so an error in BLH_to_XYZ cannot
    // hide one in XYZ_to_BLH.
    auto xyz = RunCct("+proj=cart +ellps=WGS84", {p.lon, p.lat, p.h});
    ASSERT_TRUE(xyz);
    auto expected = RunCct("-I +proj=cart +ellps=WGS84", *xyz);  // longitude, latitude, height
    ASSERT_TRUE(expected);
    triad blh((*xyz)[0], (*xyz)[1], (*xyz)[2]);
    wgs84.XYZ_to_BLH(blh);
    EXPECT_NEAR(blh[0] / kRad, (*expected)[1], 1e-9) << p.lat;
    // Longitudes a full turn apart are the same meridian: 180 against -180 differs by 360, whose
    // remainder is 0.
    EXPECT_NEAR(std::remainder(blh[1] / kRad - (*expected)[0], 360.0), 0.0, 1e-9) << p.lon;
    EXPECT_NEAR(blh[2], (*expected)[2], 1e-5) << p.h;
  }
}

TEST_F(EllipsoidConversion, NorthEastUpRotationAgreesWithProjTopocentric) {
  const Place origins[] = {{47.3769, 8.5417, 408.2}, {-33.8688, 151.2093, 58.0}, {-12.0, -77.0, 0}, {0, 180, 0}};
  const triad offsets[] = {{1000, 0, 0}, {0, -2500, 0}, {0, 0, 750}, {-3200.5, 4100.25, 870.125}};
  for (const Place& o : origins) {
    char operation[200];
    std::snprintf(operation, sizeof(operation), "+proj=topocentric +ellps=WGS84 +lat_0=%.10f +lon_0=%.10f +h_0=%.4f",
                  o.lat, o.lon, o.h);
    // PROJ's topocentric operation wants full Earth-centred positions, so each offset is added to
    // the origin for it. The rotation matrix works on the bare offset.
    auto base = RunCct("+proj=cart +ellps=WGS84", {o.lon, o.lat, o.h});
    ASSERT_TRUE(base);
    const matr3_3 r = DneuDxyz(o.lat * kRad, o.lon * kRad);
    for (const triad& d : offsets) {
      auto enu = RunCct(operation, {(*base)[0] + d[0], (*base)[1] + d[1], (*base)[2] + d[2]});
      ASSERT_TRUE(enu);
      const triad neu = r * d;
      // The rotation's rows give north, east, up, whereas PROJ prints east, north, up; hence the
      // crossed indexes.
      EXPECT_NEAR(neu[0], (*enu)[1], 1e-6) << "north at " << o.lat << " " << o.lon;
      EXPECT_NEAR(neu[1], (*enu)[0], 1e-6) << "east at " << o.lat << " " << o.lon;
      EXPECT_NEAR(neu[2], (*enu)[2], 1e-6) << "up at " << o.lat << " " << o.lon;
    }
  }
}

TEST(Azimuth, ClockwiseFromNorth) {
  struct Case {
    double north, east, azimuth;
  };
  // Azimuths lie between -pi and pi, not 0 and 2 pi: due west is -pi/2, and (-1, -1) in the
  // south-west is -3 pi/4.
  const Case cases[] = {{1, 0, 0},
                        {0, 2, std::numbers::pi / 2},
                        {-3, 0, std::numbers::pi},
                        {0, -1, -std::numbers::pi / 2},
                        {1, 1, std::numbers::pi / 4},
                        {-1, -1, -3 * std::numbers::pi / 4}};
  for (const Case& c : cases) {
    // The third component of 99 must have no influence on the angle.
    EXPECT_NEAR(TGeoCalcConsts::GetAzimuth(triad(c.north, c.east, 99)), c.azimuth, 1e-15) << c.north << " " << c.east;
  }
}

}  // namespace
