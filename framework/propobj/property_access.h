// Reading and writing single properties of an object, reaching one of its
// interfaces, the first object it refers to, and the ground-coordinate test.
// The reads report nothing: callers ask only for properties the object's
// class has, and a read that fails leaves the zero (or empty) result.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/objcore/gps_time.h"
#include "platform/framework/wrappers.h"

double GetPropertyDouble(IPropertyObject* object, int32_t id, int32_t index = 0);
// A 32-bit float property, widened.
double GetPropertyFloat(IPropertyObject* object, int32_t id, int32_t index = 0);
inline double ReadFloatProperty(IPropertyObject* object, int32_t id) { return GetPropertyFloat(object, id, 0); }
YString GetPropertyString(IPropertyObject* object, int32_t id, int32_t index = 0);
uint32_t GetPropertyULong(IPropertyObject* object, int32_t id, int32_t index = 0);
uint16_t GetPropertyUShort(IPropertyObject* object, int32_t id, int32_t index = 0);
uint8_t GetPropertyByte(IPropertyObject* object, int32_t id, int32_t index = 0);
// A GPS time property (seconds and nanoseconds); the epoch itself when the
// object has no such value. The flags are the framework's and change
// nothing.
TGPSTimeNS IPropertyObject_GetTime(IPropertyObject* object, int32_t id);
inline TGPSTimeNS IPropertyObject_GetTime(IPropertyObject* object, int32_t id, uint32_t /*flags*/) {
  return IPropertyObject_GetTime(object, id);
}
// An integer property of any width and signedness as an unsigned 32-bit
// value (a signed one keeps its bits), read through the object's typed
// read; 0 when the object has no such value. Options objects hold their
// choices (the angular unit, an angle format, decimals) this way. The flags
// change nothing.
uint32_t ReadUlongSetting(IPropertyObject* object, int32_t id, uint32_t flags = 0);

// Writes a property from raw data of its held type through the object's
// raw write; `value` is handed on as the raw write's count or index.
HRESULT SetPropertyRaw(IPropertyObject* object, int32_t id, const void* data, bool notify = true, uint32_t value = 0,
                       POExecutionContext* ctx = nullptr);
// The same write with its arguments in the order of the object's raw write:
// element `index` of property `id` from data of the property's held type;
// answers the write's result (E_POINTER without an object).
inline HRESULT IPropertyObject_SetRaw(IPropertyObject* object, int32_t id, const void* data, uint32_t index,
                                      bool notify, POExecutionContext* ctx) {
  return SetPropertyRaw(object, id, data, notify, index, ctx);
}

// The first object that `object` refers to through property 55 (flag set)
// or 56 (flag clear), of any class; empty when there is none.
TComPropertyObject GetFirstReferencedObject(IPropertyObject* object, bool flag);
inline TComPropertyObject GetObjectFromSet(IPropertyObject* object, bool flag) {
  return GetFirstReferencedObject(object, flag);
}

// False for the geodetic coordinate kinds 4, 8 and 16; otherwise true when
// there is no system object or it is a ground system or a localization.
bool IsGroundCoordinateCase(IPropertyObject* system, int32_t coordinate_kind);

// An interface I of a property object; null when there is no object or it
// does not answer I.
template <class I>
class TPropertyObjectInterface : public ComPtr<I> {
 public:
  TPropertyObjectInterface() = default;
  explicit TPropertyObjectInterface(IPropertyObject* object) {
    if (object != nullptr) object->QueryInterface(IID_OF(I), this->AsVoidOut());
  }
  explicit TPropertyObjectInterface(const TComPropertyObject& object) : TPropertyObjectInterface(object.get()) {}
};
