/*
 * Typed reads of single properties go through one template, which turns a null object or a failed
 * numeric read into zero. Settings take a separate path that converts by the stored type instead
 * of copying bytes. The remaining functions forward raw writes, fetch the first referenced object
 * and classify coordinate systems.
 */
#include "framework/propobj/property_access.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "framework/propobj/coordinate_system_classes.h"
#include "framework/values/typed_value.h"
#include "platform/framework/stored_value.h"

namespace {

template <class V>
V ReadRaw(IPropertyObject* object, int32_t id, int32_t index) {
  V value{};
  if (object == nullptr) return value;
  if constexpr (std::is_arithmetic_v<V>) {
    // A raw read copies the property's whole width: a wider property than
    // the one asked for (a 64-bit size read as 32 bits) would run past
    // `value`. Numbers are read whole and their low bytes kept.
    TStoredBinValue stored;
    if (object->get_Value(id, &stored, index) != S_OK) return value;
    const void* data = stored.GetDataPtr();
    // Bytes are copied, not converted, so V must be the same kind of number as the property. A
    // narrower value fills only the low bytes of the zeroed result: two bytes 0xFFFF read as
    // uint32_t give 65535.
    if (data != nullptr) std::memcpy(&value, data, std::min<size_t>(stored.GetByteSize(), sizeof value));
  } else {
    // Here the property's held type must be exactly V, since the raw read is given no size to
    // check against.
    object->get_Value_raw(id, &value, index);
  }
  return value;
}

constexpr int32_t kPropReferencedFirst = 55;
constexpr int32_t kPropReferencedSecond = 56;

}  // namespace

double GetPropertyDouble(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<double>(object, id, index);
}
double GetPropertyFloat(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<float>(object, id, index);
}
YString GetPropertyString(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<YString>(object, id, index);
}
uint32_t GetPropertyULong(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<uint32_t>(object, id, index);
}
uint16_t GetPropertyUShort(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<uint16_t>(object, id, index);
}
uint8_t GetPropertyByte(IPropertyObject* object, int32_t id, int32_t index) {
  return ReadRaw<uint8_t>(object, id, index);
}

TGPSTimeNS IPropertyObject_GetTime(IPropertyObject* object, int32_t id) { return ReadRaw<TGPSTimeNS>(object, id, 0); }

uint32_t ReadUlongSetting(IPropertyObject* object, int32_t id, uint32_t) {
  if (object == nullptr) return 0;
  TStoredBinValue stored;
  if (object->get_Value(id, &stored, 0) != S_OK) return 0;
  // Conversion looks at the stored type, so the property's width need not be known; a value that
  // does not convert gives 0.
  const TBinValue<unsigned long> value(stored);
  return value.IsValid() ? value.Get() : 0;
}

HRESULT SetPropertyRaw(IPropertyObject* object, int32_t id, const void* data, bool notify, uint32_t value,
                       POExecutionContext* ctx) {
  if (object == nullptr) return E_POINTER;
  return object->set_Value_raw(id, data, value, notify ? 1 : 0, ctx);
}

TComPropertyObject GetFirstReferencedObject(IPropertyObject* object, bool flag) {
  TComPropertyObjectSet set(object, flag ? kPropReferencedFirst : kPropReferencedSecond, nullptr);
  if (!set || set.count() == 0) return TComPropertyObject();
  return set.get_at(0);
}

bool IsGroundCoordinateCase(IPropertyObject* system, int32_t coordinate_kind) {
  // Tested before the null check: kind 4 without a system gives false, kind 0 without one gives
  // true.
  if (coordinate_kind == 4 || coordinate_kind == 8 || coordinate_kind == 16) return false;
  if (system == nullptr) return true;
  return system->is_GUID(CLSID_GroundCoordSystem) == S_OK || system->is_GUID(CLSID_LocalizationSystem) == S_OK;
}
