#include "reports/engines/EmblemReport/emblem_engine.h"

#include "framework/module/module_instance.h"
#include "framework/strings/module_string.h"
#include "platform/reportcore/working_files.h"
#include "reports/common/report_files.h"
#include "reports/common/report_options.h"
#include "reports/engines/item_session/engine_registration.h"

namespace {
// As the picture engines: the shared command id 5201 and 6101.
constexpr uint32_t kCommandFlags = 0x80;
constexpr uint16_t kCommandId = 5201;
constexpr int32_t kPropertyId = 1;
constexpr uint32_t kPriority = 6101;
}  // namespace

HRESULT TEmblemReportOptions::TEmblemReportOptionsFactory::InitFactory() {
  HRESULT hr = Init(nullptr, 0, "EmblemReportOptions");
  if (FAILED(hr)) return hr;
  SetCaption(LoadModuleString(emblem_strings::kSheetTitle));
  return S_OK;
}

TEmblemReportEngineSession::TEmblemReportEngineSession() {
  // Whether or not the session ever starts; a refused copy leaves a working
  // item that names a logo the temporary folder may not hold.
  CopyReportResourceToTempFolder(GetReportTempFolder(), kLogoFileName);
}

HRESULT TEmblemReportEngineSession::PrepareSession() {
  return kv::report::MakeTrashedTempFile(Environment(), "ITM", &item_file_);
}

YString TEmblemReportEngineSession::Fragment() const {
  return YString("<body><img src=\"") + kLogoFileName + "\" alt=\"Korvel\" align=\"absmiddle\" /><p /><br /></body>";
}

TEmblemReportEngine::TEmblemReportEngine() {
  TPropertyObjectCommand::Init(LoadModuleString(emblem_strings::kName), LoadModuleString(emblem_strings::kComment),
                               0, 0, kCommandId, kCommandFlags, kPropertyId, kPriority, GetModuleInstance(),
                               GUID_NULL);
}

HRESULT TEmblemReportEngine::UpdateRegistry(BOOL do_register) {
  return UpdateEngineRegistration(CLSID_EmblemReportEngine, "EmblemReportEngine", "Korvel Logo Item",
                                  LIBID_KVEmblemReportLib, do_register != 0);
}

HRESULT TEmblemReportEngine::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_OF(IPropertyObjectCommand))
    *ppv = static_cast<IPropertyObjectCommand*>(this);
  else if (riid == IID_OF(IReportEngine))
    *ppv = static_cast<IReportEngine*>(this);
  else if (riid == IID_OF(IPropertyObject))
    *ppv = static_cast<IPropertyObject*>(static_cast<TEmblemReportOptions*>(this));
  else if (riid == IID_OF(IKorvelToolsClassCategory))
    *ppv = static_cast<IKorvelToolsClassCategory*>(this);
  return *ppv != nullptr ? S_OK : E_NOINTERFACE;
}

const GUID* const* TEmblemReportEngine::GetApplicableClasses() { return ReportEngineApplicableClasses(); }
