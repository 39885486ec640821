#include "project/object/project_import_filter.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/com/memory.h"
#include "platform/framework/stored_value.h"
#include "platform/storage/storage.h"
#include "project/object/korvel_tools_project.h"
#include "project/object/project_filter_common.h"

using namespace project_filters;

namespace {

constexpr uint32_t kStrMenuText = 114;    // "Import from Korvel Tools Job\n..."
constexpr uint32_t kStrFilterName = 115;  // "Import Korvel Tools Job"
constexpr uint16_t kCommandId = 5030;
constexpr uint32_t kPriority = 2000000;

constexpr uint32_t kSharedReadMode = STGM_SHARE_DENY_WRITE;                  // 0x20
constexpr uint32_t kExclusiveMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;  // 0x12

constexpr int32_t kLogCodeLoaded = 2;
constexpr int32_t kLogCodeFailed = 4;
constexpr int32_t kPropFilePath = 4;

}  // namespace

HRESULT ProjectImportResult(HRESULT load_result) {
  if (load_result == STG_E_FILEALREADYEXISTS) return S_FALSE;
  if (load_result == STG_E_FILENOTFOUND) return KV_E_NO_FILE_TO_IMPORT;
  return load_result;
}

// ---- the session ------------------------------------------------------------

HRESULT KVProjectImportFilterSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IEngineSession>(this, iid, IID_IUnknown, ppv) ||
      Answer<IEngineSession>(this, iid, IID_OF(IEngineSession), ppv) ||
      Answer<IFilterSessionSetup>(this, iid, IID_OF(IFilterSessionSetup), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT KVProjectImportFilterSession::PrepareSession() {
  const HRESULT hr = IImportFilterSessionImpl<CThread>::PrepareSession();
  TComLogStream(LogStream(), "Start", 1);
  return hr;
}

HRESULT KVProjectImportFilterSession::Commit() {
  TComLogStream section(LogStream(), "Commit", 1);
  return IImportFilterSessionImpl<CThread>::Commit();
}

HRESULT KVProjectImportFilterSession::Revert() {
  TComLogStream section(LogStream(), "Revert", 1);
  return IImportFilterSessionImpl<CThread>::Revert();
}

HRESULT KVProjectImportFilterSession::Execute() {
  IPropertyObject* const target = GetFileObject();
  if (target == nullptr) return KV_E_NO_TARGET_OBJECT;
  // Only a job can take a job file: anything else would be left half
  // filled by the reader.
  TKorvelToolsProject* const project = AsProject(target);
  if (project == nullptr) return KV_E_NO_TARGET_OBJECT;

  IUnknown* const environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
  project->SetEnvironment(environment);
  const uint32_t mode = (GetSessionFlags() & kImportOpenExclusive) != 0 ? kExclusiveMode : kSharedReadMode;
  const std::u16string name = FileNameToUtf16(GetFileName());

  HRESULT result;
  {
    TComLogStream load(LogStream(), "Load File", 1);
    result = ProjectImportResult(project->Load(name.c_str(), mode, static_cast<TParserCallBack*>(this)));
    TComLogStream finished(load, "Load File Finished", 1);
  }
  LogStream().SetStreamCode(result == S_OK ? kLogCodeLoaded : kLogCodeFailed);

  // The imported job belongs to no file of its own until the host says so.
  target->set_Value(kPropFilePath, TStoredBinValue::Text(YString()), 0, 1, nullptr);
  SetProgress(int32_t{100});
  return result;
}

// ---- the filter -------------------------------------------------------------

KVProjectImportFilter::KVProjectImportFilter() {
  RegisterFormat(CLSID_KorvelToolsProject, LoadModuleString(kStrFormatName), kFileMask, ImportClasses(),
                 kApplicableClassCount, 1, 0);
  Init(LoadModuleString(kStrFilterName), LoadModuleString(kStrFileFilter), LoadModuleString(kStrMenuText), 0,
       kCommandId, kPriority, GetModuleInstance());
}

HRESULT KVProjectImportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IImportFilter>(this, iid, IID_OF(IImportFilter), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT KVProjectImportFilter::EnumCategories(uint32_t index, CATID* out) {
  return project_filters::EnumCategories(GetCategoryMap(), index, out);
}

HRESULT KVProjectImportFilter::IsOfCategory(REFGUID catid) {
  return project_filters::IsOfCategory(GetCategoryMap(), catid);
}

HRESULT KVProjectImportFilter::CreateSessionObject(IUnknown** out) {
  return MakeSessionObject<KVProjectImportFilterSession>(out);
}
