/*
 * Keeps a run's named values in an options store that each storage creates for itself, passing
 * reads and writes on under one fixed section. The text reader uses only the storage interface.
 */
#include "platform/framework/commands/prop_storage.h"

#include "platform/framework/stored_value.h"

namespace {
// The storage keeps its values under one section of its own tree.
constexpr CLSID kStorageSection = MakeGuid("6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1071");
}  // namespace

HRESULT TPropStorage::ReadValue(std::string_view name, yq_com::bin_value& value) {
  return values_->ReadOption(kStorageSection, name, value);
}

HRESULT TPropStorage::WriteValue(std::string_view name, const yq_com::bin_value& value) {
  return values_->WriteOption(kStorageSection, name, value);
}

HRESULT KVCoCreatePropStorage(IPropStorage** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<TPropStorage>* storage = nullptr;
  HRESULT hr = TComObject<TPropStorage>::Create(&storage);
  if (storage != nullptr) *out = storage;
  return hr;
}

HRESULT ReadStringPropertyFromXMLStorage(IPropStorage* storage, std::string_view name, YString* text) {
  if (storage == nullptr || text == nullptr) return E_POINTER;
  TStoredBinValue value({kBinText, 0, 1}, nullptr);
  HRESULT hr = storage->ReadValue(name, value);
  // Compared with S_OK rather than tested by FAILED, so a success code such as S_FALSE also
  // returns before the text is changed.
  if (hr != S_OK) return hr;
  // A value without data gives an empty text and still S_OK.
  const char* data = static_cast<const char*>(value.GetData());
  *text = data != nullptr ? data : "";
  return S_OK;
}
