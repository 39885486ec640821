// The interfaces that coordinate systems, units, geoids and objects holding
// a coordinate point answer. Lengths cross them in metres and angles in
// radians; WGS84 Earth-centred coordinates are the common ground every
// system converts through.
#pragma once

#include <cstdint>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

class GeoCoordPoint;

struct IGeoCoordSystem : IUnknown {
  // Coordinates of this system in the given form (geo::kForm*) to WGS84
  // Earth-centred X, Y, Z, and back. E_NOTIMPL for a form the system lacks.
  virtual HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]) = 0;
  virtual HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]) = 0;
};
KV_DEFINE_IID(IGeoCoordSystem, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f101");

// A linear unit.
struct IMetricUnit : IUnknown {
  virtual double to_metr(double value) = 0;
  virtual double from_metr(double value) = 0;
  virtual YString get_name() = 0;
};
KV_DEFINE_IID(IMetricUnit, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f102");

// Heights of the geoid above the WGS84 ellipsoid.
struct IGeoid : IUnknown {
  virtual HRESULT GetSeparation(double latitude, double longitude, double* separation) = 0;
};
KV_DEFINE_IID(IGeoid, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f103");

// A unit of any measured quantity as the number editors show it: a value in
// base units times the scale gives the shown value.
struct IMeasureUnit : IUnknown {
  virtual YString get_name() = 0;
  virtual double get_scale() = 0;
};
KV_DEFINE_IID(IMeasureUnit, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f104");

// An object that holds a coordinate point (a point, a position record).
struct IGeoCoordPoint : IUnknown {
  // flags: geo::kPointGroundCase asks for the ground-system reading.
  virtual HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) = 0;
  virtual HRESULT WriteCoordPoint(const GeoCoordPoint& point) = 0;
};
KV_DEFINE_IID(IGeoCoordPoint, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f105");

// An object holding a row of coordinate points (a surface's vertices, a
// contour line's), answered beside its IGeoCoordPoint, which reads point 0.
struct IGeoCoordPointList : IUnknown {
  virtual uint32_t CoordPointCount() = 0;
  // E_INVALIDARG for an index at or past the count.
  virtual HRESULT ReadCoordPointAt(uint32_t index, uint32_t flags, GeoCoordPoint* out) = 0;
};
KV_DEFINE_IID(IGeoCoordPointList, "5d2a7c40-8e13-4f6b-a2c9-3b71e0d4f106");
