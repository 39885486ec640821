// The interfaces a job document answers besides IPropertyObject: the file
// object's link to its host (IKorvelToolsFile), the job's module set and
// lifetime (IKorvelToolsProject), the map from a data source's handles to
// the job's objects (ISrcHandle2ObjectMap) and the masks of the events that
// changed an object (IObjWithEventsMaskMap). The project module implements
// them; the host, the filters and the remote collaboration call them.
#pragma once

#include "platform/framework/commands/reg_obj_information.h"
#include "platform/framework/events_mask.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/property_object.h"

struct IKorvelToolsFile : IUnknown {
  virtual HRESULT GetRegObjInfo(IRegObjInformation** out) = 0;
  virtual HRESULT SetMessageLog(ILogStream* log) = 0;
  virtual HRESULT SetEnvironment(IUnknown* environment) = 0;
  // S_FALSE and null when the file has no environment.
  virtual HRESULT GetEnvironment(IUnknown** out) = 0;
};
KV_DEFINE_IID(IKorvelToolsFile, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a5");

struct IKorvelToolsProject : IKorvelToolsFile {
  // A new job's module set: the names listed in `module_list_file`, else the
  // application's default set (null or empty name).
  virtual HRESULT InitProject(const char16_t* module_list_file) = 0;
  virtual HRESULT Close() = 0;
};
KV_DEFINE_IID(IKorvelToolsProject, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a6");

// Objects brought in from another source keep the handle they had there,
// keyed by the source's id, so a later import from that source finds them.
struct ISrcHandle2ObjectMap : IUnknown {
  // S_OK and the object (add-referenced); S_FALSE and null when unbound.
  virtual HRESULT GetObjectBySrcHandle(const GUID* source, uint32_t handle, IPropertyObject** out) = 0;
  // Binds (object) or unbinds (null) the key under the current execution
  // context. Binding a key already bound fails and keeps the old object.
  virtual HRESULT SetObjectSrcHandle(const GUID* source, uint32_t handle, IPropertyObject* object) = 0;
};
KV_DEFINE_IID(ISrcHandle2ObjectMap, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a7");

// The first failure codes of ISrcHandle2ObjectMap.
inline constexpr HRESULT kSrcHandleInUse = static_cast<HRESULT>(0x80040301);
inline constexpr HRESULT kSrcHandleNoSource = static_cast<HRESULT>(0x80040302);

struct IObjWithEventsMaskMap : IUnknown {
  // The mask kept for the object, changeable in place; null when none.
  virtual TEventsMask* GetObjectEventsMask(IPropertyObject* object) = 0;
};
KV_DEFINE_IID(IObjWithEventsMaskMap, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a10a8");
