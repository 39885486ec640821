// Property writes of the element importers: with the framework's current
// notification and execution context (none and off on the worker of a
// whole-file import, the import's context in a change-file import), in the
// value types the host's classes hold. Results are not examined: a value an
// object refuses is left as it was.
#pragma once

#include <cstdint>

#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

namespace exchange_import {

inline void WriteValue(IPropertyObject* object, int32_t id, const TStoredBinValue& value, int32_t index = 0) {
  TComPropertyObject(object).set_value(id, value, index, CurrentNotify(), CurrentContext());
}
inline void WriteText(IPropertyObject* object, int32_t id, const YString& text, int32_t index = 0) {
  WriteValue(object, id, TStoredBinValue::Text(text), index);
}
inline void WriteU32(IPropertyObject* object, int32_t id, uint32_t value) {
  WriteValue(object, id, TStoredBinValue::Of(kBinUnsigned, value));
}
inline void WriteU8(IPropertyObject* object, int32_t id, uint8_t value) {
  WriteValue(object, id, TStoredBinValue::Of(kBinUnsigned, value));
}
inline void WriteDouble(IPropertyObject* object, int32_t id, double value, int32_t index = 0) {
  WriteValue(object, id, TStoredBinValue::Of(kBinFloat, value), index);
}
inline void WriteTime(IPropertyObject* object, int32_t id, const TGPSTime& value) {
  WriteValue(object, id, TStoredBinValue::Of(kBinRecord, value));
}
// Empties the property; on a multi-valued one `keep` elements stay.
inline void WriteEmpty(IPropertyObject* object, int32_t id, int32_t keep = -1) {
  object->SetEmpty(id, keep, CurrentNotify() ? 1 : 0, CurrentContext());
}
inline void WriteObject(IPropertyObject* object, int32_t id, IPropertyObject* value) {
  TComPropertyObject(object).set_object(id, value, CurrentNotify(), CurrentContext(), -1);
}
// Names of new objects: the raw write, notifying, in no context (the
// object's creation is what the context records).
void WriteName(IPropertyObject* object, const YString& name);

inline TComPropertyObject ObjectAt(IPropertyObject* object, int32_t id) {
  return TComPropertyObject(object).get_object(id);
}
// The member of `owner`'s property `id` of the class whose key is `key`.
TComPropertyObject FindMemberByKey(IPropertyObject* owner, int32_t id, const CLSID* clsid, const YString& key);

}  // namespace exchange_import
