#include "project/object/project_export_filter.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/com/memory.h"
#include "platform/framework/map_object.h"
#include "platform/host/objects/host_classes.h"
#include "project/object/korvel_tools_project.h"
#include "project/object/project_filter_common.h"
#include "project/object/project_import_filter.h"

using namespace project_filters;

namespace {

constexpr uint32_t kStrMenuText = 117;    // "Export to Korvel Tools Job\n..."
constexpr uint32_t kStrFilterName = 118;  // "Export Korvel Tools Job"
constexpr uint16_t kCommandId = 5031;
constexpr uint32_t kPriority = 4000000;

}  // namespace

// ---- the session ------------------------------------------------------------

IPropertyObject* KVProjectExportFilterSession::ProjCopyFunctor::operator()(IPropertyObject* object) {
  if (object == nullptr || object->is_GUID(CLSID_HostFileObject) != S_OK) return nullptr;
  // Copying the job's values goes past the project's own setters to the job
  // base object, which would take the source's grid-to-ground object
  // itself. The new job keeps its own and takes the values only: a link to
  // the source's object would carry the whole source job into the file.
  TMapPropertyObjectImp* map = target_->GetMapObject();
  IPropertyObject* job = map != nullptr ? map->GetAggregate(0) : nullptr;
  ComPtr<IPropertyObject> own;
  if (job != nullptr) job->get_Object(kJobGridToGround, &own, 0);
  object->CopyObject(target_, 0, nullptr);
  ComPtr<IPropertyObject> now;
  if (job != nullptr && own && SUCCEEDED(job->get_Object(kJobGridToGround, &now, 0)) && now.Get() != own.Get()) {
    if (now) TComPropertyObject(now.Get()).copy(own.Get(), false, nullptr);
    job->set_Object(kJobGridToGround, own.Get(), 0, nullptr, -1);
  }
  return target_;
}

HRESULT KVProjectExportFilterSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IEngineSession>(this, iid, IID_IUnknown, ppv) ||
      Answer<IEngineSession>(this, iid, IID_OF(IEngineSession), ppv) ||
      Answer<IFilterSessionSetup>(this, iid, IID_OF(IFilterSessionSetup), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT KVProjectExportFilterSession::PrepareSession() {
  SetStatusText(LoadModuleString(kStrFilterName));
  // The copy pours the source job into the target: a target of another
  // class must be refused before it is filled, not after.
  IPropertyObject* const target = GetFileObject();
  if (AsProject(target) == nullptr) return KV_E_NO_TARGET_OBJECT;

  TComPropertyObjectSet sources = TComPropertyObjectSet::NewObj(1, false);
  if (IPropertyObject* source = GetSourceObject(); source != nullptr) sources.insert(source, false);
  copy_set_ = TComPropertyObjectSet::NewObj(1, false);
  ProjCopyFunctor copier(target);
  TCopiedObjects copied;
  const HRESULT hr = CopyObjects(copy_set_.get(), sources.get(), 0, GetObjectFilter(), &copier, &copied);
  // What the source job keeps of classes this build does not know goes
  // into the new file with the objects it refers to; a copy that left some
  // of those out carries none of it (the caller can tell by the target's
  // unknown classes).
  TKorvelToolsProject* const source = AsProject(GetSourceObject());
  if (SUCCEEDED(hr) && source != nullptr) AsProject(target)->TakeUnknownClasses(*source, copied);
  return hr;
}

HRESULT KVProjectExportFilterSession::Execute() {
  TKorvelToolsProject* const project = AsProject(GetFileObject());
  if (project == nullptr) return KV_E_NO_TARGET_OBJECT;
  project->InitProject(nullptr);
  const std::u16string name = FileNameToUtf16(GetFileName());
  return project->Save(name.c_str(), 0, static_cast<TParserCallBack*>(this));
}

// ---- the filter -------------------------------------------------------------

KVProjectExportFilter::KVProjectExportFilter() {
  RegisterFormat(CLSID_KorvelToolsProject, LoadModuleString(kStrFormatName), kFileMask, ExportClasses(),
                 kApplicableClassCount, 0, 0);
  Init(LoadModuleString(kStrFilterName), LoadModuleString(kStrFileFilter), LoadModuleString(kStrMenuText), 0,
       kCommandId, kPriority, GetModuleInstance());
}

HRESULT KVProjectExportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IExportFilter>(this, iid, IID_OF(IExportFilter), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT KVProjectExportFilter::EnumCategories(uint32_t index, CATID* out) {
  return project_filters::EnumCategories(GetCategoryMap(), index, out);
}

HRESULT KVProjectExportFilter::IsOfCategory(REFGUID catid) {
  return project_filters::IsOfCategory(GetCategoryMap(), catid);
}

HRESULT KVProjectExportFilter::CreateSessionObject(IUnknown** out) {
  return MakeSessionObject<KVProjectExportFilterSession>(out);
}
