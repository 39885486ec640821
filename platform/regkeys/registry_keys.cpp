#include "platform/regkeys/registry_keys.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/com/win32_errors.h"
#include "platform/framework/stored_value.h"
#include "platform/keystore/key_tree_file.h"
#include "platform/regkeys/typed_key_value.h"

namespace {
constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA
}  // namespace

TGenericRegistryKey::TGenericRegistryKey(const TGenericRegistryKeyPtr& key, int) : key_(key) {}

TGenericRegistryKey::TGenericRegistryKey(TGenericRegistryKeyImp* key, int) : key_(key) {}

TGenericRegistryKey::TGenericRegistryKey(const TGenericRegistryKey& parent, std::string_view name, int,
                                         bool create) {
  if (!parent || name.empty()) return;
  kv::KeyTree::Components path = parent.key_->Path();
  path.emplace_back(name);
  if (parent.key_->Store() != nullptr) {
    key_ = std::make_shared<TGenericRegistryKeyImp>(parent.key_->SharedStore(), parent.key_->Section(), std::move(path));
    return;
  }
  kv::KeyTree& tree = parent.key_->Tree();
  if (!tree.KeyExists(path) && !(create && tree.CreateKey(path))) return;
  // The key keeps the name it was made with, whatever case it was asked by.
  for (const std::string& child : tree.OrderedSubKeys(parent.key_->Path()))
    if (!kv::NoCaseLess()(child, path.back()) && !kv::NoCaseLess()(path.back(), child)) path.back() = child;
  key_ = std::make_shared<TGenericRegistryKeyImp>(parent.key_->SharedTree(), std::move(path));
}

namespace {

// The options-store key of value `name` of a store-backed key.
std::string StoreKeyOf(const TGenericRegistryKeyImp& key, std::string_view name) {
  std::string text;
  for (const std::string& part : key.Path()) text += part + "\\";
  text += name;
  return text;
}

}  // namespace

bool TGenericRegistryKey::Exists() const {
  if (key_ && key_->Store() != nullptr) return true;
  return key_ && key_->Tree().KeyExists(key_->Path());
}

TGenericRegistryKey::operator bool() const { return Exists(); }

std::string TGenericRegistryKey::GetName() const {
  if (!key_ || key_->Path().empty()) return {};
  return key_->Path().back();
}

bool TGenericRegistryKey::GetValue(std::string_view name, yq_com::bin_value& value, int, bool) const {
  std::optional<kv::KeyValue> stored = GetRawValue(name);
  return stored && FillHolderFromKeyValue(*stored, value);
}

bool TGenericRegistryKey::AddValue(std::string_view name, const yq_com::bin_value& value, int, bool) {
  std::optional<kv::KeyValue> stored = EncodeTypedKeyValue(value);
  return stored && AddRawValue(name, std::move(*stored));
}

std::optional<kv::KeyValue> TGenericRegistryKey::GetRawValue(std::string_view name) const {
  if (!key_) return std::nullopt;
  if (key_->Store() != nullptr) {
    TStoredBinValue stored;  // no type: takes whatever single value is there
    if (name.empty() || key_->Store()->ReadOption(key_->Section(), StoreKeyOf(*key_, name), stored) != S_OK) {
      return std::nullopt;
    }
    return EncodeTypedKeyValue(stored);
  }
  return key_->Tree().GetValue(key_->Path(), name);
}

bool TGenericRegistryKey::AddRawValue(std::string_view name, kv::KeyValue value) {
  if (key_ && key_->Store() != nullptr) {
    std::optional<TTypedKeyValue> typed = DecodeTypedKeyValue(value);
    if (!typed || typed->descr.count != 1 || name.empty()) return false;  // the store keeps single values
    const TStoredBinValue holder(_bin_value_descr{typed->descr.type, typed->descr.size, 1}, typed->bytes.data());
    return key_->Store()->WriteOption(key_->Section(), StoreKeyOf(*key_, name), holder) == S_OK;
  }
  return Exists() && key_->Tree().SetValue(key_->Path(), name, std::move(value));
}

std::vector<std::string> TGenericRegistryKey::ValueNames() const {
  if (!key_) return {};
  return key_->Tree().ValueNames(key_->Path());
}

bool TGenericRegistryKey::Delete() {
  if (!Exists() || key_->Store() != nullptr || key_->Path().empty()) return false;
  return key_->Tree().DeleteKey(key_->Path());
}

TGenRegValueIterator::TGenRegValueIterator(const TGenericRegistryKey& key) {
  if (!key) return;
  for (const std::string& name : key.ValueNames()) {
    std::optional<kv::KeyValue> stored = key.GetRawValue(name);
    if (!stored) continue;
    std::optional<TTypedKeyValue> typed = DecodeTypedKeyValue(*stored);
    // A value of another form (a plain DWORD of an older file) is read as
    // the unsigned 32-bit number it holds.
    if (!typed && stored->type == kv::KeyValue::Type::Dword) {
      typed = TTypedKeyValue{{kBinUnsigned, 4, 1}, {}};
      for (int i = 0; i < 4; ++i) typed->bytes.push_back(static_cast<uint8_t>(stored->dword >> (8 * i)));
    }
    if (typed) values_.emplace_back(name, std::move(*typed));
  }
}

TGenericRegistryKey TSettingKeyScheme::Root() {
  static auto* tree = new std::shared_ptr<kv::KeyTree>(std::make_shared<kv::KeyTree>());  // used at exit too
  return TGenericRegistryKey(std::make_shared<TGenericRegistryKeyImp>(*tree, kv::KeyTree::Components{}), 0);
}

TGenRegKeyIterator::TGenRegKeyIterator(const TGenericRegistryKey& key) {
  if (!key) return;
  key_ = key.GetPtr();
  names_ = key_->Tree().OrderedSubKeys(key_->Path());
}

TGenericRegistryKeyImp* TGenRegKeyIterator::operator++(int) {
  if (!*this) return nullptr;
  kv::KeyTree::Components path = key_->Path();
  path.push_back(names_[next_++]);
  return new TGenericRegistryKeyImp(key_->SharedTree(), std::move(path));
}

TInFileKey::TInFileKey(const std::string& path, std::string_view name, const void*, bool, const void*)
    : tree_(std::make_shared<kv::KeyTree>()), name_(name) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error_state_ = HRESULT_FROM_WIN32(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    error_text_ = path + ": " + (errno == ENOENT ? "no such file" : "cannot be reached");
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    error_state_ = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    error_text_ = path + ": not a file";
    return;
  }
  kv::KeyTree loaded;
  std::string error;
  bool malformed = false;
  if (!kv::LoadKeyTreeFile(path, &loaded, &error, &malformed)) {
    error_state_ = HRESULT_FROM_WIN32(malformed ? kErrorInvalidData : ERROR_ACCESS_DENIED);
    error_text_ = error;
    return;
  }
  *tree_ = std::move(loaded);
}

TInFileKey::operator TGenericRegistryKeyPtr() const {
  return std::make_shared<TGenericRegistryKeyImp>(tree_, kv::KeyTree::Components{});
}

HRESULT TInFileKey::Save(const std::string& path, bool) const {
  if (path.empty()) return E_INVALIDARG;
  if (kv::SaveKeyTreeFile(path, *tree_, &save_error_text_)) return S_OK;
  return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}
