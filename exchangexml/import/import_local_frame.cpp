#include "exchangexml/import/import_local_frame.h"

#include "exchangexml/import/import_element_rules.h"
#include "exchangexml/import/import_writes.h"
#include "framework/coords/coordinate_helpers.h"
#include "framework/propobj/property_access.h"
#include "platform/geo/geo_calc.h"

using namespace exchange_import;

namespace {
constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropPosition = 54;
constexpr int32_t kPropSigmaX = 90;
}  // namespace

bool LocalFrameRotation(IPropertyObject* object, matr3_3& rotation, IPropertyObject* position,
                        const LocalFrameSystems& systems) {
  if (object == nullptr) return false;
  TComPropertyObject point = ObjectAt(object, kPropPoint);
  IPropertyObject* const context_object = point ? point.get() : object;
  const GeoCoordPoint read = GeoCoordPointToProperties(context_object, systems.wgs84, systems.metres, nullptr, 4,
                                                       false, position != nullptr ? position : context_object);
  GeoCoordPoint geodetic;
  if (!read.Convert(geodetic, read.GetSystem(), geo::kFormGeodetic, nullptr, nullptr) ||
      geodetic.GetPresent() != geo::kPresentMask)
    return false;
  rotation = DneuDxyz(geodetic.GetCoord(0), geodetic.GetCoord(1));
  return true;
}

bool TransformCovarianceToLocal(IPropertyObject* object, covar& local, int32_t item,
                                const LocalFrameSystems& systems) {
  matr3_3 rotation;
  if (!LocalFrameRotation(object, rotation, ObjectAt(object, kPropPosition).get(), systems)) return false;
  if (!HasValue(object, kPropSigmaX, item)) return false;
  local = rotation && ReadCovarianceFromProperties(object, item);
  return true;
}

GeoCoordPoint ReadHeldPosition(IPropertyObject* object, IPropertyObject* system, IPropertyObject* unit, int32_t kind,
                               IPropertyObject* holder) {
  GeoCoordPoint position = GeoCoordPointToProperties(object, system, unit, nullptr, kind, true, holder);
  if (position.GetPresent() != 0) return position;
  const TPropertyObjectInterface<IGeoCoordPoint> held(holder);
  GeoCoordPoint own(held.Get(), 0);
  return own.GetPresent() != 0 ? own : position;
}
