// Key files of the registry library: a tree of named keys with typed values,
// loaded from one file into memory and saved as a whole.
//
// A key's name is one component, whatever it holds (backslashes, spaces,
// any UTF-8), and compares without regard to ASCII case. Children are listed
// in the order they were made, and a saved file keeps that order. Values are
// typed: a text, or a type code, element size, element count and bytes (see
// typed_key_value.h).
//
// Keys are handles: several keys may name the same key of one tree, and a
// key keeps its tree alive.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/bin_value.h"
#include "platform/framework/options_store.h"
#include "platform/keystore/key_tree.h"
#include "platform/regkeys/typed_key_value.h"

class TGenericRegistryKeyImp {
 public:
  TGenericRegistryKeyImp(std::shared_ptr<kv::KeyTree> tree, kv::KeyTree::Components path)
      : tree_(std::move(tree)), path_(std::move(path)) {}
  // A key whose values live in a host options store, under the section's
  // key `path` (values named by one component each): the store keeps them
  // with the rest of the user's options. Such a key always exists and
  // lists no value names (the store does not enumerate).
  TGenericRegistryKeyImp(ComPtr<IOptionsStore> store, CLSID section, kv::KeyTree::Components path)
      : tree_(std::make_shared<kv::KeyTree>()), path_(std::move(path)), store_(std::move(store)), section_(section) {}

  kv::KeyTree& Tree() const { return *tree_; }
  const std::shared_ptr<kv::KeyTree>& SharedTree() const { return tree_; }
  const kv::KeyTree::Components& Path() const { return path_; }
  IOptionsStore* Store() const { return store_.Get(); }
  const ComPtr<IOptionsStore>& SharedStore() const { return store_; }
  REFCLSID Section() const { return section_; }

 private:
  std::shared_ptr<kv::KeyTree> tree_;
  kv::KeyTree::Components path_;
  ComPtr<IOptionsStore> store_;
  CLSID section_{};
};

using TGenericRegistryKeyPtr = std::shared_ptr<TGenericRegistryKeyImp>;

class TGenericRegistryKey {
 public:
  TGenericRegistryKey() = default;
  // The key a pointer names (the second argument is the library's and
  // changes nothing here).
  TGenericRegistryKey(const TGenericRegistryKeyPtr& key, int unused);
  // Takes over a key an iterator handed out.
  TGenericRegistryKey(TGenericRegistryKeyImp* key, int unused);
  // The child `name` of parent, exactly that one component; made when
  // `create` is set and it is missing. False (operator bool) when it does
  // not exist and was not made, or the parent does not exist.
  TGenericRegistryKey(const TGenericRegistryKey& parent, std::string_view name, int unused, bool create);

  explicit operator bool() const;
  // The key's own name; empty for the root.
  std::string GetName() const;
  // The same name, as the library's callers ask for it by the key's handle.
  std::string NameByHandle() const { return GetName(); }
  // Deletes the key with every key and value below it. False for the root,
  // a key of the options store (which lists no keys) or a key that is gone;
  // other handles of the deleted key answer false (operator bool) from then on.
  bool Delete();
  TGenericRegistryKeyPtr GetPtr() const { return key_; }

  // Fills `value` from the value `name` when it exists and fits the holder
  // (see FillHolderFromKeyValue): true; otherwise the holder is left as it
  // was: false.
  bool GetValue(std::string_view name, yq_com::bin_value& value, int unused = 0, bool unused2 = false) const;
  // Stores a value (a copy of the holder's type, size, count and bytes).
  // False for a holder without a value or a missing key.
  bool AddValue(std::string_view name, const yq_com::bin_value& value, int unused = 1, bool unused2 = true);

  // The stored form, for code that keeps values it does not understand.
  std::optional<kv::KeyValue> GetRawValue(std::string_view name) const;
  bool AddRawValue(std::string_view name, kv::KeyValue value);
  std::vector<std::string> ValueNames() const;

 private:
  bool Exists() const;

  TGenericRegistryKeyPtr key_;
};

// Walks the children of a key in their order. The list is taken when the
// iterator is made.
class TGenRegKeyIterator {
 public:
  explicit TGenRegKeyIterator(const TGenericRegistryKey& key);
  explicit operator bool() const { return key_ && next_ < names_.size(); }
  // The current child, as a new key the caller wraps in a
  // TGenericRegistryKey (imp, 0), and moves on; null past the end.
  TGenericRegistryKeyImp* operator++(int);

 private:
  TGenericRegistryKeyPtr key_;
  std::vector<std::string> names_;
  size_t next_ = 0;
};

// Walks the values of a key in their order: each value's name and its
// typed form. The list is taken when the iterator is made; a value deleted
// meanwhile is passed over. Keys of the options store list no values.
class TGenRegValueIterator {
 public:
  explicit TGenRegValueIterator(const TGenericRegistryKey& key);
  explicit operator bool() const { return next_ < values_.size(); }
  const std::string& Name() const { return values_[next_].first; }
  // The value's type code, element size and count, and its bytes (a text
  // with its terminating zero).
  const TTypedKeyValue& Value() const { return values_[next_].second; }
  TGenRegValueIterator& operator++() {
    ++next_;
    return *this;
  }

 private:
  std::vector<std::pair<std::string, TTypedKeyValue>> values_;
  size_t next_ = 0;
};

// The root of the settings keys of the process: a tree in memory that
// lives as long as the process, for keys the modules fill and read back
// within one run (a scratch key of an export). Its children keep their
// creation order. Keys of it are used from one thread at a time.
struct TSettingKeyScheme {
  static TGenericRegistryKey Root();
};

// A key file in memory.
class TInFileKey {
 public:
  // Loads the file at `path`; an empty path starts an empty tree. The name,
  // the string lookup, the flag and the parameters are the library's; the
  // name is kept, nothing else changes.
  TInFileKey(const std::string& path, std::string_view name, const void* string_lookup = nullptr,
             bool flag = true, const void* parameters = nullptr);

  // 0 when the file was loaded (or none was asked for);
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it does not exist;
  // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) when it is not a key file;
  // another failure when it cannot be read.
  HRESULT GetErrorState() const { return error_state_; }
  // Why the load failed, for a log line.
  const std::string& ErrorText() const { return error_text_; }

  // The root key.
  operator TGenericRegistryKeyPtr() const;

  // Writes the whole tree to `path` through a temporary file renamed over
  // it under the file's lock: the file holds the old tree or the new one.
  // A failure leaves the file as it was; SaveErrorText says why.
  HRESULT Save(const std::string& path, bool unused) const;
  const std::string& SaveErrorText() const { return save_error_text_; }

 private:
  std::shared_ptr<kv::KeyTree> tree_;
  std::string name_;
  HRESULT error_state_ = S_OK;
  std::string error_text_;
  mutable std::string save_error_text_;
};
