#include "platform/host/filters/rinex_import_filter.h"

#include <filesystem>

#include "platform/framework/execution_context.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_rinex_import.h"

namespace {


constexpr uint16_t kCommandId = 5090;
constexpr uint32_t kPriority = 2000100;


const CATID kCategories[] = {CATID_KorvelClass, CATID_KorvelCommand, CATID_KorvelImportFilter};

}  // namespace

TRinexImportFilter::TRinexImportFilter() {
  // The format is the host's plain file class: a RINEX file is read into a
  // job, never opened as one.
  RegisterFormat(CLSID_HostFileObject, "RINEX observation files", "*.??o;*.??O;*.rnx", &CLSID_HostGpsOccupation, 1,
                 1, 0);
  Init("RINEX Import", "RINEX observation files(*.??o;*.rnx)|*.??o;*.??O;*.rnx", "Import RINEX...", 0, kCommandId,
       kPriority, nullptr);
}

HRESULT TRinexImportFilter::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectCommand, IImportFilter, IKorvelToolsClassCategory>(this, iid, ppv);
}

HRESULT TRinexImportFilter::EnumCategories(uint32_t index, CATID* out) {
  return EnumListedCategory(kCategories, index, out);
}

HRESULT TRinexImportFilter::IsOfCategory(REFGUID catid) { return IsListedCategory(kCategories, catid); }

HRESULT TRinexImportFilter::CreateSessionObject(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TRinexImportSession>* session = nullptr;
  const HRESULT hr = TComObject<TRinexImportSession>::Create(&session);
  if (FAILED(hr)) return hr;
  session->InternalRelease();  // handed out with no reference held
  *out = static_cast<IEngineSession*>(session);
  return S_OK;
}

HRESULT TRinexImportSession::InternalQueryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IEngineSession, IFilterSessionSetup>(this, iid, ppv);
}

HRESULT TRinexImportSession::Execute() {
  const std::filesystem::path path(GetFileName());
  if (path.empty()) {
    AddMessageLog(kLogError, "RINEX import: no file was named");
    return E_INVALIDARG;
  }
  std::string error;
  if (!ReadRinexFiles(path, NavigationFilesBeside(path), &source_, &error)) {
    AddMessageLog(kLogError, error);
    return STG_E_FILENOTFOUND;
  }
  SetProgress(30);
  for (const auto& nav : source_.navigation) AddMessageLog(kLogInfo, "Navigation file " + nav.name);
  parsed_ = kv::gnssraw::SharedRinexStore(source_);
  for (const auto& m : parsed_->messages)
    AddMessageLog(kLogError, m.file + (m.line != 0 ? ":" + std::to_string(m.line) : "") + ": " + m.text);
  if (!parsed_->store) {
    AddMessageLog(kLogError, parsed_->refusal);
    return E_FAIL;
  }
  SetProgress(90);
  return ShouldTerminated() ? E_ABORT : S_OK;
}

HRESULT TRinexImportSession::Commit() {
  const HRESULT state = GetCurrentState();
  if (state != S_OK) return state;
  IPropertyObjectSet* target = GetTarget();
  ComPtr<IPropertyObject> job;
  if (target == nullptr || target->count() == 0 || FAILED(target->get_at(0, &job)) || !job) return E_INVALIDARG;
  IUnknown* environment = GetFilterEnvironment() != nullptr ? GetFilterEnvironment() : Environment();
  POExecutionContext context;
  HRESULT hr = context.Init("Import " + source_.observation.name, environment, true);
  if (FAILED(hr)) return hr;
  RinexImportResult result;
  hr = ImportRinexSource(job.Get(), environment, source_, &context, &result);
  if (FAILED(hr) && !result.refusal.empty()) AddMessageLog(kLogError, result.refusal);
  context.Release(SUCCEEDED(hr), false);
  if (SUCCEEDED(hr))
    AddMessageLog(kLogInfo, source_.observation.name + ": " + std::to_string(result.occupations.size()) +
                                " occupation(s) imported");
  SetProgress(100);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT CreateRinexImportFilter(REFIID iid, void** out) {
  TComObject<TRinexImportFilter>* filter = nullptr;
  HRESULT hr = TComObject<TRinexImportFilter>::Create(&filter);
  if (FAILED(hr)) return hr;
  hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
