// Module sets: which registered plug-in modules make up a working set. A
// module is known by its plain base name, the file name of its registered
// path (CLSID\{class}\InprocServer32) with or without the extension,
// compared without regard to ASCII case; a name that carries a folder, a
// "..", or a control character names no module. Every entry also lists the
// command classes the registry has for that module (category
// CATID_KorvelCommand), so a set knows its commands before it loads.
//
// The application's default set (the root environment's service
// CATID_KorvelDefaultModuleSet) is every registered module in name order,
// narrowed by <AppDir>modules.default when that file exists (one base name
// a line; blank lines and names that are not plain are passed over). It is
// read from the registry when first asked for.
#pragma once

#include <string_view>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/reg_obj_information.h"

class THostEnvironment;

struct TModuleEntry {
  YString name;  // the file name without its extension
  YString path;
  std::vector<CLSID> commands;
};

class TRegObjInformation : public TComObjectRoot, public IRegObjInformation {
 public:
  TRegObjInformation() = default;
  virtual ~TRegObjInformation() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  HRESULT EnumModules(uint32_t index, YString* name, YString* path) override;
  HRESULT LoadModule(const char16_t* name, ILogStream* log, uint32_t flags) override;
  HRESULT GetObjectClassId(IUnknown* object, CLSID* out) override;
  HRESULT CopyModuleInfo(const char16_t* name, IRegObjInformation* target) override;
  HRESULT EnumCommands(uint32_t index, CLSID* out) override;

  // Takes an entry (kept once per name).
  void AddEntry(const TModuleEntry& entry);
  const std::vector<TModuleEntry>& Entries() const { return entries_; }
  // The environment whose kept objects GetObjectClassId looks up (the root
  // that serves this set); cleared when that environment goes.
  void SetRoot(THostEnvironment* root) { root_ = root; }

 private:
  const TModuleEntry* Find(std::string_view name) const;

  std::vector<TModuleEntry> entries_;
  THostEnvironment* root_ = nullptr;
};
KV_DEFINE_IID(TRegObjInformation, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a4");

// A new, empty module set.
HRESULT KVCoCreateRegObjInfo(IRegObjInformation** out);

namespace kv {
bool IsPlainModuleName(std::string_view name);
// Every registered module, in name order.
HRESULT RegisteredModules(std::vector<TModuleEntry>* out);
// The modules of the application's default set (see above).
HRESULT DefaultModules(std::vector<TModuleEntry>* out);
// A new default set, filled from the registry now.
HRESULT CreateDefaultModuleSet(THostEnvironment* root, IRegObjInformation** out);
}  // namespace kv
