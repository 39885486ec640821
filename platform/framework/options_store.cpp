#include "platform/framework/options_store.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/guid_text.h"
#include "platform/com/service_provider.h"
#include "platform/framework/property_object.h"

namespace {

constexpr size_t kHeaderSize = 8;  // type code and element size, 32 bits each

struct OptionPlace {
  std::string path;  // section key and the key's parents
  std::string name;  // the key's last component
};

std::optional<OptionPlace> PlaceOf(REFCLSID section, std::string_view key) {
  std::optional<std::vector<std::string>> parts = kv::SplitKeyPath(key);
  if (!parts || parts->empty()) return std::nullopt;
  OptionPlace place{kv::GuidToText(section), parts->back()};
  for (size_t i = 0; i + 1 < parts->size(); ++i) place.path += "\\" + (*parts)[i];
  return place;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{bytes[at + i]} << (8 * i);
  return v;
}

}  // namespace

HRESULT TOptionsStore::ReadOption(REFCLSID section, std::string_view key, yq_com::bin_value& value) {
  std::optional<OptionPlace> place = PlaceOf(section, key);
  if (!place) return E_INVALIDARG;
  std::optional<kv::KeyValue> stored;
  {
    std::lock_guard lock(tree_mutex_);
    stored = tree_.GetValue(place->path, place->name);
  }
  if (!stored) return kOptionMissing;

  _bin_value_descr descr;
  const void* data = nullptr;
  if (stored->type == kv::KeyValue::Type::Text) {
    descr = {kBinText, 0, 1};
    data = stored->text.c_str();
  } else if (stored->type == kv::KeyValue::Type::Binary && stored->binary.size() >= kHeaderSize) {
    descr = {GetU32(stored->binary, 0), GetU32(stored->binary, 4), 1};
    if (descr.type == kBinText || stored->binary.size() != kHeaderSize + descr.size) return kOptionOfAnotherType;
    data = stored->binary.data() + kHeaderSize;
  } else {
    return kOptionOfAnotherType;
  }
  // A value that already has a type takes only that type (a refused value
  // would otherwise lose what the caller put in it, its default), except
  // that a 4-byte integer fills any 4-byte integer holder bit for bit.
  const _bin_value_descr wanted = value.GetDescr();
  if (wanted.type != kBinNone && IsFourByteInteger(wanted) && IsFourByteInteger(descr)) {
    descr.type = wanted.type;
  } else if (wanted.type != kBinNone && (wanted.type != descr.type || wanted.size != descr.size)) {
    return kOptionOfAnotherType;
  }
  return value.Assign(descr, data, 0) == S_OK ? S_OK : kOptionOfAnotherType;
}

HRESULT TOptionsStore::WriteOption(REFCLSID section, std::string_view key, const yq_com::bin_value& value) {
  std::optional<OptionPlace> place = PlaceOf(section, key);
  if (!place) return E_INVALIDARG;
  const _bin_value_descr descr = value.GetDescr();
  const void* data = value.GetDataPtr();
  if (descr.type == kBinNone || data == nullptr) return E_INVALIDARG;
  kv::KeyValue stored;
  if (descr.type == kBinText) {
    stored = kv::KeyValue::Text(static_cast<const char*>(data));
  } else {
    if (value.GetByteSize() != descr.size) return E_INVALIDARG;  // arrays are not settings
    std::vector<uint8_t> bytes(kHeaderSize + descr.size);
    PutU32(bytes, 0, descr.type);
    PutU32(bytes, 4, descr.size);
    std::memcpy(bytes.data() + kHeaderSize, data, descr.size);
    stored = kv::KeyValue::Binary(std::move(bytes));
  }
  std::lock_guard lock(tree_mutex_);
  return tree_.SetValue(place->path, place->name, std::move(stored)) ? S_OK : E_INVALIDARG;
}

kv::KeyTree TOptionsStore::Tree() const {
  std::lock_guard lock(tree_mutex_);
  return tree_;
}

void TOptionsStore::SetTree(kv::KeyTree tree) {
  std::lock_guard lock(tree_mutex_);
  tree_ = std::move(tree);
}

HRESULT KVCoCreateOptionsStore(IOptionsStore** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TOptionsStore>* store = nullptr;
  HRESULT hr = TComObject<TOptionsStore>::Create(&store);
  *out = store;
  return hr;
}

namespace {
std::atomic<TOptionsStoreResolver> g_store_resolver{nullptr};
}  // namespace

void KVSetOptionsStoreResolver(TOptionsStoreResolver resolver) { g_store_resolver = resolver; }

ComPtr<IOptionsStore> KVCoGetOptionsStore(IUnknown* source) {
  ComPtr<IOptionsStore> store;
  if (source == nullptr) return store;
  if (SUCCEEDED(source->QueryInterface(IID_OF(IOptionsStore), store.AsVoidOut())) && store) return store;
  ComPtr<IServiceProvider> services;
  if (SUCCEEDED(source->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services) {
    services->QueryService(IID_OF(IOptionsStore), IID_OF(IOptionsStore), store.AsVoidOut());
    return store;
  }
  if (TOptionsStoreResolver resolver = g_store_resolver.load()) store = resolver(source);
  return store;
}

HRESULT ReadProperty(IUnknown* source, std::string_view key, yq_com::bin_value& value, REFCLSID clsid) {
  ComPtr<IOptionsStore> store = KVCoGetOptionsStore(source);
  return store ? store->ReadOption(clsid, key, value) : E_NOINTERFACE;
}

HRESULT WriteProperty(IUnknown* source, std::string_view key, const yq_com::bin_value& value, REFCLSID clsid) {
  ComPtr<IOptionsStore> store = KVCoGetOptionsStore(source);
  return store ? store->WriteOption(clsid, key, value) : E_NOINTERFACE;
}
