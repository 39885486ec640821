#include "platform/regkeys/object_keys.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/framework/property_proxy.h"
#include "platform/framework/stored_value.h"
#include "platform/regkeys/typed_key_value.h"

namespace {

// Failures of these operations beyond the object's own answers.
constexpr HRESULT kValueOfAnotherForm = DISP_E_TYPEMISMATCH;

bool IsObjectProperty(const TComPropertyObjectFactory& factory, int32_t id) {
  uint32_t flags = 0;
  if (factory.get()->get_PropFlags(id, &flags) != S_OK) return false;
  return (flags & (kPropFlagObject | kPropFlagSet)) != 0;
}

YString PropertyName(const TComPropertyObjectFactory& factory, int32_t id) {
  YString name;
  if (factory.get()->get_PropName(id, &name) != S_OK) name.clear();
  return name;
}

uint32_t ElementCount(const TComPropertyObject& object, int32_t id) {
  uint32_t count = 0;
  if (object->get_ValueDims(id, &count) != S_OK || count == 0) return 1;
  return count;
}

// A value of the property's type whose bytes are all `fill`.
TStoredBinValue Candidate(const _bin_value_descr& descr, uint8_t fill) {
  if (descr.type == kBinText) return TStoredBinValue::Text(fill == 0 ? "" : "\x7f");
  std::vector<uint8_t> bytes(descr.size, fill);
  return TStoredBinValue({descr.type, descr.size, 1}, bytes.data());
}

// A key file is outside input: a value goes in only when the property's
// validator accepts it.
HRESULT SetChecked(const TComPropertyObject& object, int32_t id, const yq_com::bin_value& value, int32_t index) {
  HRESULT hr = object->IsValidValue(id, value, index);
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;
  return object.set_value(id, value, index, false, nullptr);
}

}  // namespace

bool IsReadOnlyProperty(const TComPropertyObject& object, const TComPropertyObjectFactory& factory, int32_t id) {
  _bin_value_descr descr;
  if (factory.get()->get_PropType(id, &descr) != S_OK || descr.type == kBinNone) return false;
  if (descr.type != kBinText && descr.size == 0) return false;
  // A read-only proxy accepts only its own value, and at most one of two
  // different values can be that; a writable one never answers "read-only".
  return object->IsValidValue(id, Candidate(descr, 0x00), 0) == KV_E_READ_ONLY ||
         object->IsValidValue(id, Candidate(descr, 0xFF), 0) == KV_E_READ_ONLY;
}

HRESULT ReadObjectFromKey(const TGenericRegistryKey& key, const TComPropertyObject& object,
                          const TComPropertyObjectFactory& factory, const std::vector<int32_t>& ids, bool, bool,
                          bool) {
  if (!key || !object || !factory) return E_POINTER;
  HRESULT result = S_OK;
  for (int32_t id : ids) {
    if (IsObjectProperty(factory, id) || IsReadOnlyProperty(object, factory, id)) continue;
    const YString name = PropertyName(factory, id);
    if (name.empty()) continue;
    HRESULT hr = S_OK;
    if (std::optional<kv::KeyValue> stored = key.GetRawValue(name)) {
      std::optional<TTypedKeyValue> typed = DecodeTypedKeyValue(*stored);
      if (!typed) {
        hr = kValueOfAnotherForm;
      } else if (typed->descr.type == kBinText) {
        hr = SetChecked(object, id, TStoredBinValue::Text(reinterpret_cast<const char*>(typed->bytes.data())), 0);
      } else {
        const uint32_t size = typed->descr.size;
        for (uint32_t i = 0; i < typed->descr.count && SUCCEEDED(hr); ++i) {
          TStoredBinValue element({typed->descr.type, size, 1}, typed->bytes.data() + size_t{i} * size);
          hr = SetChecked(object, id, element, static_cast<int32_t>(i));
        }
      }
    } else if (std::optional<kv::KeyValue> present = key.GetRawValue(name + kPresentSuffix)) {
      std::optional<TTypedKeyValue> typed = DecodeTypedKeyValue(*present);
      const bool absent = typed && typed->descr.type != kBinText &&
                          std::all_of(typed->bytes.begin(), typed->bytes.end(), [](uint8_t b) { return b == 0; });
      if (absent) hr = object->SetEmpty(id, 0, 0, nullptr);
    }
    if (FAILED(hr)) result = hr;
  }
  return result;
}

HRESULT WriteObjectToKey(TGenericRegistryKey& key, const TComPropertyObject& object,
                         const TComPropertyObjectFactory& factory, const std::vector<int32_t>& ids, bool, bool,
                         bool) {
  if (!key || !object || !factory) return E_POINTER;
  for (int32_t id : ids) {
    if (IsObjectProperty(factory, id) || IsReadOnlyProperty(object, factory, id)) continue;
    const YString name = PropertyName(factory, id);
    if (name.empty()) continue;
    if (object->IsValidProperty(id) == S_FALSE) {
      const int32_t zero = 0;
      if (!key.AddRawValue(name + kPresentSuffix, *EncodeTypedKeyValue(TStoredBinValue::Of(kBinRecord, zero))))
        return E_FAIL;
      continue;
    }
    TTypedKeyValue all;
    const uint32_t count = ElementCount(object, id);
    for (uint32_t i = 0; i < count; ++i) {
      TStoredBinValue element;
      HRESULT hr = object.get_value(id, element, static_cast<int32_t>(i));
      if (FAILED(hr)) return hr;
      const _bin_value_descr d = element.GetDescr();
      if (d.type == kBinNone || element.GetData() == nullptr) return kValueOfAnotherForm;
      if (i == 0) {
        all.descr = {d.type, d.size, count};
      } else if (d.type != all.descr.type || d.size != all.descr.size || d.type == kBinText) {
        return kValueOfAnotherForm;  // elements of one property share one type
      }
      const auto* p = static_cast<const uint8_t*>(element.GetData());
      all.bytes.insert(all.bytes.end(), p, p + element.GetByteSize());
    }
    std::optional<kv::KeyValue> stored = EncodeTypedKeyValue(all);
    if (!stored) return kValueOfAnotherForm;
    if (!key.AddRawValue(name, std::move(*stored))) return E_FAIL;
  }
  return S_OK;
}
