/*
 * Logs a batch of imports around the base group session: files noted while the batch is built are
 * listed when it starts, and the closing line is written on destruction.
 */
#include "sidemodules/netimport/net_import_group_session.h"

#include "framework/strings/module_string.h"
#include "platform/com/service_provider.h"
#include "platform/framework/log_stream.h"
#include "sidemodules/netimport/net_import_ids.h"

namespace netimport {

TNetImportGroupEngineSession::~TNetImportGroupEngineSession() {
  if (LogStream()) LogStream().Message("", kLogKindImportEnd);
}

// Only addresses noted before StartSession are listed, as the list is written there once.
void TNetImportGroupEngineSession::NoteFile(const std::string& shown_address) { files_.push_back(shown_address); }

HRESULT TNetImportGroupEngineSession::StartSession(IUnknown* environment, ILogStream* log) {
  ComPtr<ILogStream> section(log);
  // A section handed in wins. The log service is asked only without one, and a failure there
  // leaves section null, which skips the list without failing the start.
  if (!section && environment != nullptr) {
    ComPtr<IServiceProvider> services;
    ComPtr<ILogStream> host_log;
    if (SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services &&
        SUCCEEDED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), host_log.AsVoidOut())) && host_log)
      host_log->CreateSubStream(LoadModuleString(kStrLogTitle), kLogLevel, &section);
  }
  if (section) {
    const YString lead = LoadModuleString(kStrFileToImport);
    for (const std::string& file : files_)
      section->Message(lead + file, kLogInfo, nullptr, nullptr, 0, nullptr);
  }
  return TGroupEngineSession::StartSession(environment, section.Get());
}

}  // namespace netimport
