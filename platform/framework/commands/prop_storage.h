// Property storages: the named settings of one command or filter run
// (`--param k=v` of the command-line host, a report's "ReportName"). A
// storage is a tree of typed values under backslash-separated names, kept
// the way the host's options store keeps its settings.
#pragma once

#include <string_view>

#include "platform/framework/options_store.h"
#include "platform/framework/ystring.h"

struct IPropStorage : IUnknown {
  // S_OK and the value when `name` holds a value of exactly value's type
  // and size; kOptionMissing or kOptionOfAnotherType otherwise, and `value`
  // stays as it was.
  virtual HRESULT ReadValue(std::string_view name, yq_com::bin_value& value) = 0;
  virtual HRESULT WriteValue(std::string_view name, const yq_com::bin_value& value) = 0;
};
KV_DEFINE_IID(IPropStorage, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1070");

class TPropStorage : public TComObjectRoot, public IPropStorage {
 public:
  TPropStorage() = default;
  virtual ~TPropStorage() = default;
  HRESULT FinalConstruct() { return KVCoCreateOptionsStore(&values_); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IPropStorage>(this, iid, ppv); }
  HRESULT ReadValue(std::string_view name, yq_com::bin_value& value) override;
  HRESULT WriteValue(std::string_view name, const yq_com::bin_value& value) override;

 private:
  ComPtr<IOptionsStore> values_;
};

HRESULT KVCoCreatePropStorage(IPropStorage** out);
// A text value of the storage; anything but S_OK leaves `text` as it was.
HRESULT ReadStringPropertyFromXMLStorage(IPropStorage* storage, std::string_view name, YString* text);
