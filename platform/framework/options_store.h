// The host's options store: typed settings under backslash-separated keys,
// one section per class id (the modules' settings live under
// CLSID_Options). The store answers IOptionsStore; an environment hands its
// store out through IServiceProvider (service IID_OF(IOptionsStore)).
#pragma once

#include <mutex>
#include <string_view>

#include "platform/framework/bin_value.h"
#include "platform/framework/com_object.h"
#include "platform/keystore/key_tree.h"

inline constexpr CLSID CLSID_Options = MakeGuid("6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1040");

// Failures of a read beyond a bad argument.
inline constexpr HRESULT kOptionMissing = HRESULT_FILE_NOT_FOUND;
inline constexpr HRESULT kOptionOfAnotherType = DISP_E_TYPEMISMATCH;

struct IOptionsStore : IUnknown {
  // S_OK and the value when `key` holds a value of exactly value's type and
  // size, or any 4-byte integer for a 4-byte integer holder (bit for bit);
  // kOptionMissing or kOptionOfAnotherType otherwise, and `value` is left
  // as it was.
  virtual HRESULT ReadOption(REFCLSID section, std::string_view key, yq_com::bin_value& value) = 0;
  // E_INVALIDARG for a malformed key or an empty value.
  virtual HRESULT WriteOption(REFCLSID section, std::string_view key, const yq_com::bin_value& value) = 0;
};
KV_DEFINE_IID(IOptionsStore, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1041");

// A store over a key tree: the section's class id (registry text) is the
// top key, the key's last component the value name. Text is kept as text,
// every other value as its type code, size and bytes. Safe to use from any
// thread.
class TOptionsStore : public TComObjectRoot, public IOptionsStore {
 public:
  TOptionsStore() = default;
  virtual ~TOptionsStore() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IOptionsStore>(this, iid, ppv); }

  HRESULT ReadOption(REFCLSID section, std::string_view key, yq_com::bin_value& value) override;
  HRESULT WriteOption(REFCLSID section, std::string_view key, const yq_com::bin_value& value) override;

  // The whole tree, for saving it and loading it from a file.
  kv::KeyTree Tree() const;
  void SetTree(kv::KeyTree tree);

 private:
  mutable std::mutex tree_mutex_;
  kv::KeyTree tree_;
};

HRESULT KVCoCreateOptionsStore(IOptionsStore** out);

// How a source that is neither a store nor an environment finds its store:
// the host answers for its property objects (an options object, a job)
// with their root environment's store, which the root's project
// environments share.
using TOptionsStoreResolver = ComPtr<IOptionsStore> (*)(IUnknown* source);
void KVSetOptionsStoreResolver(TOptionsStoreResolver resolver);

// The store of `source`: the store itself, the one its environment serves,
// or the one the resolver finds; null when it has none.
ComPtr<IOptionsStore> KVCoGetOptionsStore(IUnknown* source);

// Reads and writes a setting of `source` (an environment, a store, or an
// object the resolver places).
// Anything but S_OK means the setting was not read or written.
HRESULT ReadProperty(IUnknown* source, std::string_view key, yq_com::bin_value& value, REFCLSID clsid);
HRESULT WriteProperty(IUnknown* source, std::string_view key, const yq_com::bin_value& value, REFCLSID clsid);
