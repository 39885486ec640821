#include "processing/engine/job/object_order.h"

#include "framework/propobj/property_access.h"

namespace {
constexpr int32_t kPropName = 1;
constexpr int32_t kPropTime = 7;
constexpr int32_t kPropDuration = 8;
}  // namespace

TOrderedObject OccupationOrderKey(IPropertyObject* object) {
  return {TComPropertyObject(object), GetPropertyString(object, kPropName), IPropertyObject_GetTime(object, kPropTime),
          IPropertyObject_GetTime(object, kPropDuration)};
}

TOrderedObject PointOrderKey(IPropertyObject* point) {
  return {TComPropertyObject(point), GetPropertyString(point, kPropName), {}, {}};
}
