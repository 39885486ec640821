/*
 * Exercises GeoCoordPoint: conversion between forms and systems, rescaling of units, heights
 * through a geoid, and reading from or writing to objects that hold points. Small COM objects
 * defined here stand in for the geoid and the holders, and they record the flags they receive so
 * that a test can see what was passed on. The fixture supplies a WGS84 datum and two linear units.
 * Only the first conversion test depends on PROJ and is skipped without it; the others carry their
 * expected numbers themselves.
 */
#include <gtest/gtest.h>

#include <numbers>
#include <optional>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/geo/geo_calc.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/geo/tests/cct_oracle.h"

namespace {

constexpr double kRad = std::numbers::pi / 180.0;

// Gives the same separation everywhere, so the expected heights follow by plain addition.
class ConstantGeoid : public TComObjectRoot, public IGeoid {
 public:
  explicit ConstantGeoid(double separation) : separation_(separation) {}
  virtual ~ConstantGeoid() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IGeoid>(this, iid, ppv); }
  HRESULT GetSeparation(double, double, double* separation) override {
    *separation = separation_;
    return S_OK;
  }

 private:
  double separation_;
};

class PointHolder : public TComObjectRoot, public IGeoCoordPoint {
 public:
  virtual ~PointHolder() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IGeoCoordPoint>(this, iid, ppv);
  }
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override {
    // Recorded before the empty check, so a test can verify the flags even when the read fails.
    last_flags = flags;
    if (!held) return E_FAIL;
    *out = *held;
    return S_OK;
  }
  HRESULT WriteCoordPoint(const GeoCoordPoint& point) override {
    held = point;
    return S_OK;
  }
  // Empty until a point is written or assigned; until then reads fail with E_FAIL.
  std::optional<GeoCoordPoint> held;
  uint32_t last_flags = 0;
};

// A row of points, as a surface holds its vertices.
class PointRow : public TComObjectRoot, public IGeoCoordPoint, public IGeoCoordPointList {
 public:
  virtual ~PointRow() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IGeoCoordPoint, IGeoCoordPointList>(this, iid, ppv);
  }
  // The single-point interface answers with point 0 of the row, and an empty row therefore gives
  // E_INVALIDARG here too.
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override { return ReadCoordPointAt(0, flags, out); }
  HRESULT WriteCoordPoint(const GeoCoordPoint&) override { return E_NOTIMPL; }
  uint32_t CoordPointCount() override { return static_cast<uint32_t>(points.size()); }
  HRESULT ReadCoordPointAt(uint32_t index, uint32_t flags, GeoCoordPoint* out) override {
    last_flags = flags;
    if (index >= points.size()) return E_INVALIDARG;
    *out = points[index];
    return S_OK;
  }
  std::vector<GeoCoordPoint> points;
  uint32_t last_flags = 0;
};

template <class T, class... A>
ComPtr<T> Make(A&&... args) {
  TComObject<T>* p = nullptr;
  // An ASSERT macro returns void and cannot be used in a function with a result, so a failed
  // creation is recorded and the function goes on.
  EXPECT_EQ(TComObject<T>::Create(&p, std::forward<A>(args)...), S_OK);
  return ComPtr<T>::Adopt(p);
}

class CoordPoint : public ::testing::Test {
 protected:
  ComPtr<IGeoCoordSystem> wgs84 = CreateWgs84Datum();
  ComPtr<IMetricUnit> metres = CreateMetersUnit();
  // The exact definition of the US survey foot: 3937 feet are 1200 metres.
  ComPtr<IMetricUnit> us_feet = CreateMetricUnit("US survey feet", 1200.0 / 3937.0);
};

TEST_F(CoordPoint, EarthCentredToGeodeticInDegreesAgreesWithProj) {
  if (!geo_test::HaveCct()) GTEST_SKIP() << "PROJ's cct (Debian package proj-bin) is not installed";
  const std::array<double, 3> xyz = {4331297.0, 567555.6, 4633133.7};
  // The inverse prints longitude, latitude, height, while the point keeps latitude first; the
  // comparisons below therefore swap indexes 0 and 1.
  auto expected = geo_test::RunCct("-I +proj=cart +ellps=WGS84", xyz);
  ASSERT_TRUE(expected);

  const GeoCoordPoint cartesian(wgs84, xyz[0], xyz[1], xyz[2], geo::kCartesianComplete, metres);
  GeoCoordPoint geodetic;
  // The unit argument applies to lengths only, so the height comes out in feet and the angles are
  // untouched by it.
  ASSERT_TRUE(cartesian.Convert(geodetic, wgs84, geo::kFormGeodetic, us_feet, nullptr));
  EXPECT_EQ(geodetic.GetFlags(), geo::kGeodeticComplete);
  geodetic.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  EXPECT_NEAR(geodetic.GetCoord(0), (*expected)[1], 1e-9);
  EXPECT_NEAR(geodetic.GetCoord(1), (*expected)[0], 1e-9);
  EXPECT_NEAR(geodetic.GetCoord(2), (*expected)[2] * 3937.0 / 1200.0, 1e-5) << "height in US survey feet";
  EXPECT_EQ(geodetic.GetCoordFlags(0), GeoCoordPoint::kCoordAngle);
  EXPECT_EQ(geodetic.GetCoordFlags(2), 0u);

  GeoCoordPoint back;
  // The source is now in degrees and feet, so the conversion has to undo both before it reaches
  // the ellipsoid. With a null unit the result is in metres.
  ASSERT_TRUE(geodetic.Convert(back, wgs84, geo::kFormCartesian, nullptr, nullptr));
  for (int d = 0; d < 3; ++d) EXPECT_NEAR(back.GetCoord(d), xyz[d], 1e-6);
}

TEST_F(CoordPoint, UnitsAndAngularUnitsRescaleOnlyTheirOwnCoordinates) {
  GeoCoordPoint p(wgs84, 0.5, -1.25, 100.0, geo::kGeodeticComplete);
  p.ConvertToUnit(us_feet);
  p.ConvertToAngularUnit(geo::kAngleGons);
  // A half circle is 200 gons or pi radians, so 0.5 rad becomes about 31.83 gons. The height of
  // 100 m becomes about 328.08 feet and must not be touched by the angular step.
  EXPECT_DOUBLE_EQ(p.GetCoord(0), 0.5 * 200 / std::numbers::pi);
  EXPECT_DOUBLE_EQ(p.GetCoord(1), -1.25 * 200 / std::numbers::pi);
  EXPECT_NEAR(p.GetCoord(2), 100.0 * 3937.0 / 1200.0, 1e-9);
  p.ConvertToAngularUnit(7);  // no such unit: nothing changes
  EXPECT_EQ(p.GetAngularUnit(), geo::kAngleGons);

  // The flags name a form but mark no coordinate as present; SetCoord has to add that mark itself.
  GeoCoordPoint q(wgs84, 0, 0, 0, geo::kFormCartesian, us_feet);
  q.SetCoord(2, 10.0, 0, metres);
  EXPECT_NEAR(q.GetCoord(2), 10.0 * 3937.0 / 1200.0, 1e-9) << "a value given in metres lands in the point's unit";
  // Coordinate d is marked by the bit 4 << d, so the third alone gives 0x10.
  EXPECT_EQ(q.GetPresent(), 0x10u);
}

TEST_F(CoordPoint, ConversionThatCannotBeMadeAnswersFalseAndLeavesTheResult) {
  const GeoCoordPoint full(wgs84, 0.8, 0.1, 10.0, geo::kGeodeticComplete);
  // Filled with recognisable values, so that any write by a failed conversion would show up in the
  // comparisons below.
  GeoCoordPoint result(wgs84, 1, 2, 3, geo::kCartesianComplete);
  const GeoCoordPoint before = result;
  EXPECT_FALSE(full.Convert(result, wgs84, geo::kFormGrid, nullptr, nullptr)) << "a datum has no grid";
  EXPECT_FALSE(full.Convert(result, nullptr, geo::kFormCartesian, nullptr, nullptr)) << "no target";
  EXPECT_FALSE(GeoCoordPoint(nullptr, 1, 2, 3, geo::kCartesianComplete).Convert(result, wgs84, 1, nullptr, nullptr));
  EXPECT_FALSE(GeoCoordPoint().Convert(result, wgs84, geo::kFormGeodetic, nullptr, nullptr)) << "no coordinates";
  GeoCoordPoint no_height = full;
  no_height.ClearCoord(2);
  // The height enters X, Y and Z alike, so without it no Earth-centred coordinate can be computed.
  EXPECT_FALSE(no_height.Convert(result, wgs84, geo::kFormCartesian, nullptr, nullptr));
  EXPECT_EQ(result.GetCoord(0), before.GetCoord(0));
  EXPECT_EQ(result.GetFlags(), before.GetFlags());

  // Without a height a geodetic point still converts to a geodetic one, and
  // the height stays missing.
  ASSERT_TRUE(no_height.Convert(result, wgs84, geo::kFormGeodetic | geo::kOrthometricHeight, nullptr, nullptr));
  // Latitude and longitude are marked by 0x4 and 0x8, and the height bit stays clear. An
  // orthometric height was requested without a geoid, which does no harm as there is no height to
  // reduce.
  EXPECT_EQ(result.GetPresent(), 0xCu);
  EXPECT_DOUBLE_EQ(result.GetCoord(0), 0.8);
}

TEST_F(CoordPoint, OrthometricHeightsGoThroughTheGeoid) {
  ComPtr<ConstantGeoid> geoid = Make<ConstantGeoid>(31.5);
  const GeoCoordPoint orthometric(wgs84, 46 * kRad, 7 * kRad, 500.0,
                                  geo::kGeodeticComplete | geo::kOrthometricHeight);
  GeoCoordPoint ellipsoidal;
  ASSERT_TRUE(orthometric.Convert(ellipsoidal, wgs84, geo::kFormGeodetic, nullptr, geoid.Get()));
  // The ellipsoidal height is the orthometric one plus the separation: 500 + 31.5 = 531.5. The way
  // back subtracts it again.
  EXPECT_NEAR(ellipsoidal.GetCoord(2), 531.5, 1e-6);
  EXPECT_NEAR(ellipsoidal.GetCoord(0), 46 * kRad, 1e-12);
  EXPECT_EQ(ellipsoidal.GetFlags() & geo::kOrthometricHeight, 0u);

  GeoCoordPoint again;
  ASSERT_TRUE(ellipsoidal.Convert(again, wgs84, geo::kFormGeodetic | geo::kOrthometricHeight, nullptr, geoid.Get()));
  EXPECT_NEAR(again.GetCoord(2), 500.0, 1e-6);
  EXPECT_NE(again.GetFlags() & geo::kOrthometricHeight, 0u);
}

TEST_F(CoordPoint, ReadsFromAndWritesToAHolder) {
  ComPtr<PointHolder> holder = Make<PointHolder>();
  // A constructor cannot return the holder's E_FAIL, so a failed read shows as a point with no
  // coordinate present.
  EXPECT_EQ(GeoCoordPoint(holder.Get(), geo::kPointGroundCase).GetPresent(), 0u) << "a holder without a point";
  EXPECT_EQ(holder->last_flags, geo::kPointGroundCase);
  const GeoCoordPoint p(wgs84, 1, 2, 3, geo::kCartesianComplete, us_feet);
  ASSERT_EQ(p.Write(holder.Get()), S_OK);
  const GeoCoordPoint read(holder.Get(), 0);
  // Pointers are compared: the point read back must refer to the very same system and unit
  // objects, not to equal ones.
  EXPECT_EQ(read.GetSystem(), wgs84.Get());
  EXPECT_EQ(read.GetUnit(), us_feet.Get());
  EXPECT_EQ(read.GetCoord(1), 2.0);
  EXPECT_EQ(GeoCoordPoint(nullptr, 0).GetPresent(), 0u);
  EXPECT_EQ(p.Write(nullptr), E_POINTER);
}

TEST_F(CoordPoint, PointsAreReadByIndexFromARowAndIndexZeroFromASingleHolder) {
  // This plain pointer gives access to points and last_flags; as_holder owns the object, so row is
  // valid only as long as as_holder lives.
  TComObject<PointRow>* row = nullptr;
  ASSERT_EQ(TComObject<PointRow>::Create(&row), S_OK);
  const auto as_holder = ComPtr<IGeoCoordPoint>::Adopt(static_cast<IGeoCoordPoint*>(row));
  for (double x : {10.0, 20.0, 30.0}) row->points.emplace_back(wgs84, x, 0, 0, geo::kCartesianComplete);
  // AtIndex is given the single-point interface, which can only yield point 0, so reaching index 2
  // shows that it finds the list interface on the same object.
  EXPECT_EQ(GeoCoordPoint::AtIndex(as_holder.Get(), 2, geo::kPointGroundCase).GetCoord(0), 30.0);
  EXPECT_EQ(row->last_flags, geo::kPointGroundCase);
  EXPECT_EQ(GeoCoordPoint::AtIndex(as_holder.Get(), 0).GetCoord(0), 10.0);
  EXPECT_EQ(GeoCoordPoint::AtIndex(as_holder.Get(), 3).GetPresent(), 0u) << "past the row";

  ComPtr<PointHolder> single = Make<PointHolder>();
  single->held = GeoCoordPoint(wgs84, 5, 6, 7, geo::kCartesianComplete);
  EXPECT_EQ(GeoCoordPoint::AtIndex(single.Get(), 0).GetCoord(2), 7.0) << "index 0 is the holder's one point";
  // PointHolder does not answer the list interface, so an index above 0 has nothing to read and
  // gives an empty point.
  EXPECT_EQ(GeoCoordPoint::AtIndex(single.Get(), 1).GetPresent(), 0u);
  EXPECT_EQ(GeoCoordPoint::AtIndex(nullptr, 0).GetPresent(), 0u);
}

}  // namespace
