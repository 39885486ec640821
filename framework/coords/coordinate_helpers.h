// Finding coordinate systems and units by name, reading an object's
// coordinates in a wanted system, unit and geoid, and reading a position
// covariance. A point or target in a ground system or a localization is
// routed through the project's grid-to-ground object (property 30),
// localization (property 25) and geoid (property 33) before the coordinate
// library converts it.
#pragma once

#include <cstdint>

#include "platform/framework/wrappers.h"
#include "platform/geo/adj_math.h"
#include "platform/geo/geo_coord_point.h"

// The object of the class whose key (property 1) equals the name; empty when
// the class has no collection or no such object.
TComPropertyObject FindGridSystemByName(const YString& name);
TComPropertyObject FindDatumSystemByName(const YString& name);
// Searches the metric-unit collection fetched on the first call and kept for
// the life of the module.
TComPropertyObject FindMetricUnitByName(const YString& name);
TComPropertyObjectSet GetMetricUnitCollection();

// The point that object (or source, when given) holds, converted into target
// (none: as the routing decides), the unit object's unit and the geoid, for
// the coordinate kind (geo::IsDatumKind: geodetic, else plane). flag20 asks
// for an orthometric height; point_flags 0 reads with the ground-case flag
// where the target and kind call for it; project 0 takes the object's
// property 50. A conversion that cannot be made leaves an empty point in the
// target system (GetPresent() == 0).
GeoCoordPoint GetObjectCoordPoint(IPropertyObject* object, IPropertyObject* target, IPropertyObject* unit,
                                  IPropertyObject* geoid, int32_t kind, bool flag20,
                                  IPropertyObject* source = nullptr, uint32_t extra_flags = 0,
                                  IPropertyObject* project = nullptr, uint32_t point_flags = 0);

// Converts point in place into target with the conversion flags (geo::k*),
// unit and geoid (none: the project's, unless flags hold
// geo::kConvertUnitsOnly); angles end in decimal degrees.
void ConvertCoordPoint(GeoCoordPoint& point, IPropertyObject* target, uint32_t flags, IMetricUnit* unit,
                       IPropertyObject* project, IPropertyObject* geoid);

// The covariance of the standard deviations in properties 90 to 92 and the
// correlations in 93 to 95 (each kept within -0.99..0.99); zero when
// property 90 holds no value.
covar ReadCovarianceFromProperties(IPropertyObject* object, int32_t read_flags);

// The names some callers know these by.
inline GeoCoordPoint GeoCoordPointToProperties(IPropertyObject* object, IPropertyObject* target,
                                               IPropertyObject* unit, IPropertyObject* geoid, int32_t kind,
                                               bool flag20, IPropertyObject* source = nullptr,
                                               uint32_t extra_flags = 0, IPropertyObject* project = nullptr,
                                               uint32_t point_flags = 0) {
  return GetObjectCoordPoint(object, target, unit, geoid, kind, flag20, source, extra_flags, project, point_flags);
}
inline GeoCoordPoint GetObjectGeoCoordPoint(IPropertyObject* object, IPropertyObject* target,
                                            IPropertyObject* unit, int32_t kind, bool flag20) {
  return GetObjectCoordPoint(object, target, unit, nullptr, kind, flag20);
}
inline void SetPointCoordProperties(GeoCoordPoint& point, IPropertyObject* target, uint32_t flags,
                                    IMetricUnit* unit, IPropertyObject* project, IPropertyObject* geoid) {
  ConvertCoordPoint(point, target, flags, unit, project, geoid);
}

// What finally turns a point into another system: the coordinate library,
// unless a test puts a converter of its own in place.
class ICoordConverter {
 public:
  virtual bool Convert(const GeoCoordPoint& point, GeoCoordPoint& result, IGeoCoordSystem* target, uint32_t flags,
                       IMetricUnit* unit, IGeoid* geoid) = 0;

 protected:
  ~ICoordConverter() = default;
};
// Answers the converter in place before; null puts the library back.
ICoordConverter* SetCoordConverter(ICoordConverter* converter);
