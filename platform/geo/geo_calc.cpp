/*
 * Converts positions between Earth-centred and geodetic coordinates in place, and gives the local
 * axes and azimuths, with GeographicLib doing the ellipsoid formulas. Callers pass and receive
 * radians while the library takes and returns degrees, so angles are scaled around its calls. An
 * Ellipsoid owns its library object, whereas DneuDxyz uses the library's shared WGS84 one.
 */
#include "platform/geo/geo_calc.h"

#include <GeographicLib/Constants.hpp>
#include <GeographicLib/Geocentric.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
}  // namespace

struct Ellipsoid::Impl {
  GeographicLib::Geocentric geocentric;
};

Ellipsoid::Ellipsoid() : Ellipsoid(GeographicLib::Constants::WGS84_a(), GeographicLib::Constants::WGS84_f()) {}

Ellipsoid::Ellipsoid(double semi_major_axis, double flattening)
    : a_(semi_major_axis), f_(flattening), impl_(new Impl{GeographicLib::Geocentric(semi_major_axis, flattening)}) {}

Ellipsoid::~Ellipsoid() = default;
// Duplicates the Impl, so no two ellipsoids share one. Declaring the copy operations also
// suppresses implicit moves, which keeps impl_ from ever being null.
Ellipsoid::Ellipsoid(const Ellipsoid& o) : a_(o.a_), f_(o.f_), impl_(new Impl(*o.impl_)) {}
Ellipsoid& Ellipsoid::operator=(const Ellipsoid& o) {
  if (this != &o) {
    a_ = o.a_;
    f_ = o.f_;
    impl_.reset(new Impl(*o.impl_));
  }
  return *this;
}

void Ellipsoid::XYZ_to_BLH(double& x, double& y, double& z) const {
  double lat = 0, lon = 0, h = 0;
  impl_->geocentric.Reverse(x, y, z, lat, lon, h);
  x = lat / kDegreesPerRadian;
  y = lon / kDegreesPerRadian;
  z = h;
}

void Ellipsoid::BLH_to_XYZ(double& b, double& l, double& h) const {
  double x = 0, y = 0, z = 0;
  impl_->geocentric.Forward(b * kDegreesPerRadian, l * kDegreesPerRadian, h, x, y, z);
  b = x;
  l = y;
  h = z;
}

matr3_3 DneuDxyz(double latitude, double longitude) {
  // GeographicLib's M turns east-north-up components into X, Y, Z; being a
  // rotation, its transpose goes the other way.
  static const GeographicLib::Geocentric& wgs84 = GeographicLib::Geocentric::WGS84();
  // Forward fills the matrix only when the vector already has nine elements.
  std::vector<double> m(9);
  double x = 0, y = 0, z = 0;
  wgs84.Forward(latitude * kDegreesPerRadian, longitude * kDegreesPerRadian, 0, x, y, z, m);
  matr3_3 r;
  for (int axis = 0; axis < 3; ++axis) {
    r(0, axis) = m[axis * 3 + 1];  // north
    r(1, axis) = m[axis * 3 + 0];  // east
    r(2, axis) = m[axis * 3 + 2];  // up
  }
  return r;
}

// East goes first because the angle runs clockwise from north: north 0, east 1 gives pi/2.
double TGeoCalcConsts::GetAzimuth(double north, double east) { return std::atan2(east, north); }
double TGeoCalcConsts::GetAzimuth(const triad& north_east) { return GetAzimuth(north_east[0], north_east[1]); }
