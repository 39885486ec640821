// The "*.kvp" export filter: the host lists it as "Export Korvel Tools Job"
// and asks it for one session per target file. The session pours the open
// job and the objects the object filter lets through into the new project
// object the host hands it, then writes that project as a new job file.
#pragma once

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "framework/thread/worker_thread.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/objstore/copy_objects.h"
#include "platform/framework/wrappers.h"
#include "project/object/project_ids.h"

inline constexpr CLSID CLSID_KVProjectExportFilter = MakeGuid("5e2a9c40-7b13-4d6f-a1c8-3f0e6d2b8103");

class KVProjectExportFilterSession : public CComObjectRoot, public IExportFilterSessionImpl<CThread> {
 public:
  // Copying the source job: the job itself is not duplicated but poured
  // into the target project; every other object is left to the framework.
  class ProjCopyFunctor : public TObjectCopier {
   public:
    explicit ProjCopyFunctor(IPropertyObject* target) : target_(target) {}
    IPropertyObject* operator()(IPropertyObject* object) override;

   private:
    IPropertyObject* target_;  // no reference: the session holds it
  };

  ~KVProjectExportFilterSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

 protected:
  HRESULT PrepareSession() override;
  HRESULT Execute() override;

 private:
  TComPropertyObjectSet copy_set_;
};

class KVProjectExportFilter : public CComObjectRoot,
                              public IExportFilterImpl,
                              public IKorvelToolsClassCategory,
                              public CComCoClass<KVProjectExportFilter> {
 public:
  KVProjectExportFilter();
  KV_DECLARE_REGISTRY_RESOURCEID(4)
  KV_BEGIN_CATEGORY_MAP(KVProjectExportFilter)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelExportFilter)
  KV_END_CATEGORY_MAP()

  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

 protected:
  HRESULT CreateSessionObject(IUnknown** out) override;
};
