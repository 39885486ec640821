// Property writes of the element importers: with the framework's current
// notification and execution context (none and off on the worker of a
// whole-file import, the import's context in a change-file import), in the
// value types the host's classes hold. Results are not examined: a value an
// object refuses is left as it was.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/framework/bin_value.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/objcore/gps_time.h"

namespace exchange_import {

// A value handed to a write that refers to the caller's bytes: the object
// keeps its own copy, so the import makes none (an import writes millions
// of values). Only for the length of the call.
class TValueArgument final : public yq_com::bin_value {
 public:
  template <class T>
  static TValueArgument Of(uint32_t type, const T& value) {
    return TValueArgument({type, sizeof(T), 1}, &value, sizeof(T));
  }
  // A 0-terminated text, as a text value travels.
  static TValueArgument Text(const YString& text) {
    return TValueArgument({kBinText, 0, 1}, text.c_str(), static_cast<uint32_t>(std::strlen(text.c_str()) + 1));
  }

  // An argument is read, never assigned to.
  HRESULT Assign(const _bin_value_descr&, const void*, uint32_t) override { return E_NOTIMPL; }
  HRESULT Assign(const yq_com::bin_value&) override { return E_NOTIMPL; }
  _bin_value_descr GetDescr() const override { return descr_; }
  const void* GetDataPtr() const override { return data_; }
  uint32_t GetByteSize() const override { return bytes_; }
  uint32_t GetType() const override { return descr_.type; }
  const void* GetData() const override { return data_; }
  uint32_t GetSize() const override { return descr_.size; }

 private:
  TValueArgument(const _bin_value_descr& descr, const void* data, uint32_t bytes)
      : descr_(descr), data_(data), bytes_(bytes) {}
  _bin_value_descr descr_;
  const void* data_;
  uint32_t bytes_;
};

inline void WriteValue(IPropertyObject* object, int32_t id, const yq_com::bin_value& value, int32_t index = 0) {
  TComPropertyObject(object).set_value(id, value, index, CurrentNotify(), CurrentContext());
}
inline void WriteText(IPropertyObject* object, int32_t id, const YString& text, int32_t index = 0) {
  WriteValue(object, id, TValueArgument::Text(text), index);
}
inline void WriteU32(IPropertyObject* object, int32_t id, uint32_t value) {
  WriteValue(object, id, TValueArgument::Of(kBinUnsigned, value));
}
inline void WriteU8(IPropertyObject* object, int32_t id, uint8_t value) {
  WriteValue(object, id, TValueArgument::Of(kBinUnsigned, value));
}
inline void WriteDouble(IPropertyObject* object, int32_t id, double value, int32_t index = 0) {
  WriteValue(object, id, TValueArgument::Of(kBinFloat, value), index);
}
inline void WriteTime(IPropertyObject* object, int32_t id, const TGPSTime& value) {
  WriteValue(object, id, TValueArgument::Of(kBinRecord, value));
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
