// The job document: one instance per open job. The objects of the job hang
// off the aggregated job base object; the project adds its own job values,
// the property sheet of the job, the maps that tie objects to file handles,
// to the handles of their sources and to the events that changed them, the
// project file and the module set of the job.
#pragma once

#include <memory>
#include <vector>

#include "framework/module/registry_update.h"
#include "framework/propobj/property_object_wrapper.h"
#include "platform/com/persist_file.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/object_handles.h"
#include "platform/framework/commands/project_interfaces.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/events_connection_point.h"
#include "platform/framework/objstore/copy_objects.h"
#include "platform/framework/objstore/object_storage.h"
#include "platform/framework/object_insertion.h"
#include "platform/framework/yqcom.h"
#include "platform/objcore/gps_time.h"
#include "project/object/member_lookup.h"
#include "project/object/project_ids.h"
#include "project/object/project_parts.h"

class TKorvelToolsProject : public IKorvelToolsProject,
                            public IObjectEnabler,
                            public IPersistFile,
                            public IObjectHandleMapImpl,
                            public ISrcHandle2ObjectMap,
                            public IObjWithEventsMaskMap,
                            public IPropertyObjectInsertion,
                            public TComObjectRoot,
                            public TMapPropertyObject,
                            public IPropertyObjectEventsConnectionPointImpl<TKorvelToolsProject>,
                            public TPOPostTarget,
                            public TKorvelToolsFileSelectionSource,
                            public CPropertyObjectCoClass<TKorvelToolsProject> {
 public:
  class TKorvelToolsProjectFactoryImp : public TMapPropertyObjectFactory_Obj<TKorvelToolsProject> {
   public:
    // The first base factory that knows the class; the project's own class
    // is not answered here.
    IPropertyObjectFactory* find(REFCLSID clsid) override;
    using TMapPropertyObjectFactory::find;
  };
  class TKorvelToolsProjectFactory : public TKorvelToolsProjectFactoryImp {
   public:
    HRESULT InitFactory();
  };
  using FactoryClass = TKorvelToolsProjectFactory;

  // What the object reader loads each stored object into.
  class ObjCreateFunctor : public TObjectCreator {
   public:
    explicit ObjCreateFunctor(TKorvelToolsProject* project) : project_(project) {}
    IPropertyObject* operator()(const CLSID& clsid) override;

   private:
    TKorvelToolsProject* project_;
  };

  KV_DECLARE_REGISTRY_RESOURCEID(kProjectRegistryScript)
  KV_BEGIN_CATEGORY_MAP(TKorvelToolsProject)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelObject)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelFile)
  KV_END_CATEGORY_MAP()
  static const CLSID& GetObjectCLSID() { return CLSID_KorvelToolsProject; }
  static IPropertyObjectFactory* GetFactory() { return ::GetFactory<TKorvelToolsProject>(); }

  TKorvelToolsProject();
  ~TKorvelToolsProject() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct() { return TMapPropertyObject::FinalConstruct(); }
  void FinalRelease();
  IUnknown* GetUnknown() { return static_cast<IPropertyObject*>(this); }

  // IKorvelToolsFile / IKorvelToolsProject
  HRESULT GetRegObjInfo(IRegObjInformation** out) override;
  HRESULT SetMessageLog(ILogStream* log) override;
  HRESULT SetEnvironment(IUnknown* environment) override;
  HRESULT GetEnvironment(IUnknown** out) override;
  HRESULT InitProject(const char16_t* module_list_file) override;
  HRESULT Close() override;

  // IObjectEnabler
  HRESULT get_EnableObject(IPropertyObject* object) override;
  HRESULT set_EnableObject(IPropertyObject* object, BOOL enable) override;

  // IPersistFile
  HRESULT GetClassID(CLSID* out) override;
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(LPCOLESTR name, DWORD mode) override { return Load(name, mode, nullptr); }
  HRESULT Save(LPCOLESTR name, BOOL remember) override { return Save(name, remember, nullptr); }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* out) override;
  // The same with progress and messages going to a callback.
  HRESULT Load(LPCOLESTR name, uint32_t mode, TParserCallBack* callback);
  HRESULT Save(LPCOLESTR name, BOOL remember, TParserCallBack* callback);
  // The same into a new file that is never put over another: one there when
  // the save begins, or one another program makes while it runs, stays as it
  // is (STG_E_FILEALREADYEXISTS). Saving into the job's own file is as Save.
  HRESULT SaveAsNewFile(LPCOLESTR name, BOOL remember, TParserCallBack* callback);

  // IObjectHandleMap: the project answers for its own handle.
  HRESULT GetObjectByHandle(uint32_t handle, IPropertyObject** out) override;
  HRESULT GetHandleByObject(IPropertyObject* object, BOOL create, BOOL assign, uint32_t* out) override;

  // ISrcHandle2ObjectMap
  HRESULT GetObjectBySrcHandle(const GUID* source, uint32_t handle, IPropertyObject** out) override;
  HRESULT SetObjectSrcHandle(const GUID* source, uint32_t handle, IPropertyObject* object) override;

  // IObjWithEventsMaskMap
  TEventsMask* GetObjectEventsMask(IPropertyObject* object) override;

  // IPropertyObject operations the job answers in its own way.
  HRESULT get_Members(int32_t id, const GUID* clsid, IPropertyObjectSet** out) override;
  uint32_t get_value_flags(int32_t id) override;
  HRESULT SendPost(int32_t code, int32_t arg, uint32_t arg2, IUnknown* object, uint32_t arg3) override;
  HRESULT PostInit() override;
  // Adds what every job needs once its objects are read.
  HRESULT LoadFinal() override;
  // Merging another job into this one: the framework's object insertion and
  // the host's object libraries reach these through IPropertyObjectInsertion.
  HRESULT Insert(IPropertyObject* inserted, uint32_t flags, POExecutionContext* ctx) override {
    return merge_->Insert(Self(), inserted, flags, ctx);
  }
  HRESULT BeforeInsertObject(IPropertyObject* object) override { return merge_->BeforeInsertObject(Self(), object); }
  HRESULT CanInsertObjectOfClass(IPropertyObjectFactory* factory, int32_t arg) override {
    return merge_->CanInsertObjectOfClass(Self(), factory, arg);
  }
  const TProjectMerge& Merge() const { return *merge_; }

  // The post listener hears the layer set; changes need nothing of it.
  HRESULT ReceivePostF(const TModifyPost&) override { return S_OK; }
  IUnknown* GetPostTargetUnknown() override { return GetUnknown(); }

  // Property values.
  YString GetComment() const { return comment_; }
  YString GetSurveyor() const { return surveyor_; }
  TGPSTime GetDate() const { return date_; }
  uint32_t GetServerType() const { return server_type_; }
  uint16_t GetNeedUpdate() const { return need_update_; }
  HRESULT SetComment(const YString& v);
  HRESULT SetSurveyor(const YString& v);
  HRESULT SetDate(const TGPSTime& v);
  HRESULT SetServerType(const uint32_t& v);
  HRESULT SetNeedUpdate(const uint16_t& v);
  HRESULT IsValidComment(const YString&) const { return S_OK; }
  HRESULT IsValidSurveyor(const YString&) const { return S_OK; }
  HRESULT IsValidDate(const TGPSTime&) const { return S_OK; }
  HRESULT IsValidServerType(const uint32_t&) const { return S_OK; }
  HRESULT IsValidNeedUpdate(const uint16_t&) const { return S_OK; }
  IPropertyObjectSet* GetDisabled() const { return disabled_.Get(); }
  ObjWithEventsMaskMap& GetObjWithEventsMaskMap() { return *masks_; }
  // The objects of classes this build does not know that the job's file
  // held: kept as they were stored and written back by every save of the
  // job (their handles are the job's, so they cannot go into another job).
  const TUnknownClassStreams& UnknownClasses() const { return unknown_classes_; }
  // Takes over what `source` keeps of such classes into this project, a
  // copy of it: each copy gets the handle its original has in `source`, so
  // the kept objects' links lead to the copies, and this project's saves
  // write them back as `source`'s do. False, taking nothing, when the copy
  // left out an object of `source` that has a handle (a kept object may
  // refer to it).
  bool TakeUnknownClasses(TKorvelToolsProject& source, const TCopiedObjects& copied);
  SrcHandle2ObjectMap& GetSrcHandle2ObjectMap() { return *src_handles_; }
  // The objects the job base object holds (no reference added).
  IPropertyObject* GetGridToGround() const;
  IPropertyObject* GetLocalization() const;
  HRESULT SetGridToGround(IPropertyObject* object);
  HRESULT SetLocalization(IPropertyObject* object);

 private:
  IPropertyObject* Self() { return static_cast<IPropertyObject*>(this); }
  IPropertyObject* Job() const { return GetAggregate(0); }
  IPropertyObject* JobObject(int32_t id) const;
  void AttachToLayers(IPropertyObject* job);
  YString FileName();
  void RenewModuleInformation();
  HRESULT SaveAs(LPCOLESTR name, BOOL remember, TParserCallBack* callback, DWORD create_mode);
  HRESULT DoSave(IStorage* storage, TParserCallBack* callback);
  HRESULT WriteProjectStreams(IStorage* storage);
  HRESULT ReadProjectStreams(IStorage* storage, HRESULT objects_read);
  void ReportModuleError(HRESULT code, const YString& module_name);

  std::vector<YString> module_list_;
  ComPtr<IStorage> storage_;
  bool modules_loaded_ = false;
  // Whether the file being read holds strings to turn into lines: looking
  // among the members of a large job for none costs a pass over them all.
  bool read_strings_ = false;
  TUnknownClassStreams unknown_classes_;
  ComPtr<IRegObjInformation> module_info_;
  ComPtr<ILogStream> log_;
  IUnknown* environment_ = nullptr;  // the host keeps it alive while the job is open
  ComPtr<IPropertyObjectMemberLookup> layer_lookup_;
  // The layer set the events listener is attached to. The set holds the
  // job, and so this project: the references it holds on the project are
  // not counted while the project lives (see AttachToLayers).
  ComPtr<IPropertyObjectSet> layers_;
  ULONG layers_hold_ = 0;
  ComPtr<IPropertyObjectSet> disabled_;
  TPropertyObjectEventsImpl events_;
  YString surveyor_;
  YString comment_;
  TGPSTime date_;
  uint32_t server_type_ = 0;
  std::unique_ptr<TProjectMerge> merge_;
  uint16_t need_update_ = 0;
  std::unique_ptr<SrcHandle2ObjectMap> src_handles_;
  std::unique_ptr<ObjWithEventsMaskMap> masks_;
};
