/*
 * Produces a report item that shows nothing but a logo. Building a session copies the picture to
 * the temporary folder, PrepareSession obtains the item file, and Fragment supplies the markup
 * that refers to the picture.
 */
#include "reports/engines/EmblemReport/emblem_engine.h"

#include "framework/strings/module_string.h"
#include "platform/reportcore/working_files.h"
#include "reports/common/report_files.h"
#include "reports/engines/item_session/engine_registration.h"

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

// A failure to make the file is handed back unchanged as the result of the preparation.
HRESULT TEmblemReportEngineSession::PrepareSession() {
  return kv::report::MakeTrashedTempFile(Environment(), "ITM", &item_file_);
}

// The source is a bare file name, so the picture resolves only while the item is viewed from the
// folder that holds the copy.
YString TEmblemReportEngineSession::Fragment() const {
  return YString("<body><img src=\"") + kLogoFileName + "\" alt=\"Korvel\" align=\"absmiddle\" /><p /><br /></body>";
}

TEmblemReportEngine::TEmblemReportEngine()
    : TItemReportEngine(emblem_strings::kName, emblem_strings::kComment) {}

HRESULT TEmblemReportEngine::UpdateRegistry(BOOL do_register) {
  return UpdateEngineRegistration(CLSID_EmblemReportEngine, "EmblemReportEngine", "Korvel Logo Item",
                                  LIBID_KVEmblemReportLib, do_register != 0);
}
