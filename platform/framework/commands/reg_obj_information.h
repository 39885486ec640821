// The module information of a job or of the application: which plug-in
// modules make up a working set (by plain base name, as the registry knows
// their files) and which commands they bring. The host makes empty ones
// (KVCoCreateRegObjInfo) and serves the application's default set under
// CATID_KorvelDefaultModuleSet.
#pragma once

#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"

// A module name no registered module answers to.
inline constexpr HRESULT kModuleNotRegistered = HRESULT_FROM_WIN32(126);

struct IRegObjInformation : IUnknown {
  // The index-th module of the set: its name and the file it loads from;
  // S_FALSE past the end.
  virtual HRESULT EnumModules(uint32_t index, YString* name, YString* path) = 0;
  // Loads the registered module `name` (null: every module of the
  // application's default set) and takes it into this set; failures are
  // reported to `log`. An empty name does nothing (S_FALSE); a name that is
  // not a plain base name is refused (E_INVALIDARG).
  virtual HRESULT LoadModule(const char16_t* name, ILogStream* log, uint32_t flags) = 0;
  // The class of an object the set's modules made.
  virtual HRESULT GetObjectClassId(IUnknown* object, CLSID* out) = 0;
  // Puts this set's entry for `name` (null: all of them) into target.
  // An empty name does nothing (S_FALSE).
  virtual HRESULT CopyModuleInfo(const char16_t* name, IRegObjInformation* target) = 0;
  // The index-th command class the set's modules bring; S_FALSE past the
  // end.
  virtual HRESULT EnumCommands(uint32_t index, CLSID* out) = 0;
};
KV_DEFINE_IID(IRegObjInformation, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a2");
