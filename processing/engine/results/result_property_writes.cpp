#include "processing/engine/results/result_property_writes.h"

#include "framework/values/simple_value.h"
#include "framework/values/typed_value.h"

namespace {

template <class T>
HRESULT Write(IPropertyObject* object, int32_t id, T value, bool notify, POExecutionContext* ctx) {
  if (object == nullptr) return E_POINTER;
  return TComPropertyObject(object).set_value(id, TBinValue<T>(value), 0, notify, ctx);
}

}  // namespace

HRESULT WriteFloat(IPropertyObject* object, int32_t id, float value, bool notify, POExecutionContext* ctx) {
  return Write(object, id, value, notify, ctx);
}
HRESULT WriteDouble(IPropertyObject* object, int32_t id, double value, bool notify, POExecutionContext* ctx) {
  return Write(object, id, value, notify, ctx);
}
HRESULT WriteUShort(IPropertyObject* object, int32_t id, uint16_t value, bool notify, POExecutionContext* ctx) {
  return Write(object, id, value, notify, ctx);
}
HRESULT WriteByte(IPropertyObject* object, int32_t id, uint8_t value, bool notify, POExecutionContext* ctx) {
  return Write(object, id, value, notify, ctx);
}
HRESULT WriteEmpty(IPropertyObject* object, int32_t id, bool notify, POExecutionContext* ctx) {
  if (object == nullptr) return E_POINTER;
  return TComPropertyObject(object).set_value(id, TSimpleBinValue(), 0, notify, ctx);
}
