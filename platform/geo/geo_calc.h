// Ellipsoid computations: Earth-centred to geodetic coordinates and back,
// the local north-east-up axes and azimuths. The ellipsoid mathematics is
// GeographicLib's.
#pragma once

#include <memory>

#include "platform/geo/adj_math.h"

class Ellipsoid {
 public:
  // WGS84.
  Ellipsoid();
  Ellipsoid(double semi_major_axis, double flattening);
  ~Ellipsoid();
  Ellipsoid(const Ellipsoid&);
  Ellipsoid& operator=(const Ellipsoid&);

  double SemiMajorAxis() const { return a_; }
  double Flattening() const { return f_; }

  // In place: X, Y, Z (metres) become latitude, longitude (radians) and
  // ellipsoidal height (metres), and back.
  void XYZ_to_BLH(double& x, double& y, double& z) const;
  void BLH_to_XYZ(double& b, double& l, double& h) const;
  void XYZ_to_BLH(triad& p) const { XYZ_to_BLH(p[0], p[1], p[2]); }
  void BLH_to_XYZ(triad& p) const { BLH_to_XYZ(p[0], p[1], p[2]); }

 private:
  struct Impl;
  double a_;
  double f_;
  std::unique_ptr<Impl> impl_;
};

// Rows: the local north, east and up unit vectors in X, Y, Z at a geodetic
// position (radians), so that R·(dX, dY, dZ) = (dN, dE, dU). The height of
// the position does not change them.
matr3_3 DneuDxyz(double latitude, double longitude);
inline matr3_3 DneuDxyz(const triad& blh) { return DneuDxyz(blh[0], blh[1]); }

struct TGeoCalcConsts {
  // The direction of a vector of north and east components (the first two),
  // clockwise from north in radians, in (-pi, pi].
  static double GetAzimuth(const triad& north_east);
  static double GetAzimuth(double north, double east);
};
