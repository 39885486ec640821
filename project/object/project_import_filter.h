// The "*.kvp" import filter: the host lists it as "Import Korvel Tools Job"
// and asks it for one session per file. The session reads the file into the
// new project object the host hands it as the file object; what the host
// does with that project afterwards is the host's.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "framework/thread/worker_thread.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"
#include "project/object/project_ids.h"

inline constexpr CLSID CLSID_KVProjectImportFilter = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8102");

// No target object to read into, or a target that is not a job.
inline constexpr HRESULT KV_E_NO_TARGET_OBJECT = MakeHResult(0x80040050u);
// There is no file to import.
inline constexpr HRESULT KV_E_NO_FILE_TO_IMPORT = MakeHResult(0x80040102u);
// Session flag: open the file read-write and exclusive instead of shared
// for reading.
inline constexpr uint32_t kImportOpenExclusive = 0x8000;

// What the load's answer becomes for the host: a file that exists where
// one was to be made is only a warning, a missing file is "no file to
// import", anything else stays.
HRESULT ProjectImportResult(HRESULT load_result);

class KVProjectImportFilterSession : public CComObjectRoot, public IImportFilterSessionImpl<CThread> {
 public:
  ~KVProjectImportFilterSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT PrepareSession() override;
  HRESULT Commit() override;
  HRESULT Revert() override;
  HRESULT Execute() override;
};

class KVProjectImportFilter : public CComObjectRoot,
                              public IImportFilterImpl,
                              public IKorvelToolsClassCategory,
                              public CComCoClass<KVProjectImportFilter> {
 public:
  KVProjectImportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(3)
  KV_BEGIN_CATEGORY_MAP(KVProjectImportFilter)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelImportFilter)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};
