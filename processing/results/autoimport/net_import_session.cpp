/*
 * Searches for a reference-data file covering the run's occupations and has the host import it.
 * PrepareSession collects the inputs, Execute searches and leaves just an address in
 * file_address_, and Commit passes that address to ImportFile. A failed preparation is kept as a
 * result code and a text until Execute runs, because COM error information belongs to one thread.
 * Failures in Execute leave through SearchFailed, so they are logged in one way.
 */
#include "processing/results/autoimport/net_import_session.h"

#include <new>
#include <vector>

#include "framework/paths/path_parts.h"
#include "framework/shell/shell_item.h"
#include "framework/strings/module_string.h"
#include "platform/com/error_info.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/group_session.h"
#include "platform/framework/options_store.h"
#include "platform/framework/stored_value.h"
#include "platform/host/filters/data_source_import.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/error_reporter.h"
#include "platform/xml/xml_dom.h"
#include "processing/engine/run/processing_run.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/found_file_address.h"
#include "processing/results/autoimport/web_service_client.h"

namespace {

constexpr char kServiceAddressKey[] = "ServiceAddress";
// Used when the user has no options file yet; the client facts are added
// to it on the way out.
constexpr char kDefaultOptions[] = R"(<xml version="1.0" encoding="UTF-8"></xml>)";
// How the host is asked to import: a new import into the given target.
constexpr uint32_t kImportFlags = 0x4001;

HRESULT ReadServiceAddress(IPropertyObject* project, std::u16string* address) {
  TStoredBinValue value({kBinText, 0, 1}, nullptr);
  const HRESULT hr = ReadProperty(project, kServiceAddressKey, value, CLSID_Options);
  // Success codes other than S_OK, such as S_FALSE, also mean that no value was read; they become
  // E_FAIL so that the description goes with a failure code.
  if (hr != S_OK) {
    const HRESULT failed = FAILED(hr) ? hr : E_FAIL;
    return kv::SetErrorDescription("The setting \"ServiceAddress\" cannot be read", failed);
  }
  // A value stored with another type is read as empty text, not reinterpreted as characters.
  const char* text = value.GetType() == kBinText ? static_cast<const char*>(value.GetData()) : nullptr;
  *address = Utf8ToUtf16(text != nullptr ? text : "");
  return S_OK;
}

// The user's options file, else the default text; null only when no
// document can be made at all (the search then fails on its own).
HRESULT LoadOptions(ComPtr<IXMLDOMDocument>& document) {
  // Loaded into a local first: the caller's pointer is set only once the document is filled, so a
  // failed load leaves it untouched.
  ComPtr<IXMLDOMDocument> made;
  if (FAILED(autoimport::CreateOptionsDocument(&made)) || !made) return S_OK;
  const HRESULT hr = autoimport::LoadOptionsDocument(made.Get(), autoimport::OptionsFilePath(), kDefaultOptions);
  if (FAILED(hr)) return hr;
  document = made;
  return S_OK;
}

}  // namespace

CNetImportSession::CNetImportSession() = default;

// The worker runs Execute, which uses service_ and file_address_. It must have ended before these
// members are destroyed, so the join cannot be left to a base destructor.
CNetImportSession::~CNetImportSession() { StopAndJoin(); }

HRESULT CNetImportSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Both interfaces get the same pointer, as COM compares objects by their IUnknown address.
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT CNetImportSession::Init(TProcessingRun* group, IPropertyObjectSet* occupations) {
  group_ = group;
  // A null group is accepted here and leaves the project empty; ImportFile later answers it with
  // E_POINTER.
  project_ = group != nullptr ? group->Project() : nullptr;
  occupations_ = occupations;
  SetProgress(0);
  SetCurrentState(kSessionWorking);
  return S_OK;
}

void CNetImportSession::SetStatus(uint32_t id) { SetStatusText(id != 0 ? LoadModuleString(id) : YString()); }

HRESULT CNetImportSession::SearchFailed(HRESULT hr) {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object away from the calling thread, so this has to run on the
  // thread where the step failed, and the same text is not logged twice. Without an error object
  // only the general message is logged.
  if (GetErrorInfo(0, &info) == S_OK) {
    const std::string description = kv::ErrorDescriptionOf(info.Get());
    if (!description.empty()) LogStream().Message(description, kLogError);
  }
  LogStream().Message(LoadModuleString(autoimport_strings::kImportFailed), kLogReport);
  // A failed search also ends at 100 with no status text, so the display does not stay at
  // "Searching files".
  SetProgress(100);
  SetStatus(0);
  return hr;
}

HRESULT CNetImportSession::PrepareSession() {
  service_ = std::make_unique<CNetImportService>();
  prepare_problem_.clear();
  // Drops an error left by earlier work on this thread; otherwise its text could be taken below
  // for the reason of this failure.
  SetErrorInfo(0, nullptr);
  std::u16string address;
  HRESULT hr = ReadServiceAddress(project_.Get(), &address);
  if (SUCCEEDED(hr)) hr = service_->SetServiceAddress(address.c_str());
  if (SUCCEEDED(hr)) hr = service_->TakeOccupations(occupations_.Get());
  // The worker could not read this thread's error object, so its text is copied into a member now.
  if (FAILED(hr)) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK) prepare_problem_ = kv::ErrorDescriptionOf(info.Get());
  }
  prepared_ = hr;
  // The search fails on the worker, which logs it as it logs every failure.
  return S_OK;
}

HRESULT CNetImportSession::Execute() {
  SetStatus(autoimport_strings::kPrepareSearch);
  // No service means that PrepareSession has not run.
  if (!service_) return SearchFailed(E_UNEXPECTED);
  CNetImportService& service = *service_;
  HRESULT hr = prepared_;
  if (FAILED(hr)) {
    // Puts the saved text back as the worker's own error object, where SearchFailed looks for it.
    if (!prepare_problem_.empty()) kv::SetErrorDescription(prepare_problem_, hr);
    return SearchFailed(hr);
  }
  ComPtr<IXMLDOMDocument> options;
  hr = LoadOptions(options);
  if (FAILED(hr)) return SearchFailed(hr);
  SetProgress(25);
  SetStatus(autoimport_strings::kSearching);
  std::vector<TFoundFile> files;
  hr = service.LookForFiles(options.Get(), files);
  if (FAILED(hr)) return SearchFailed(hr);
  SetProgress(50);
  SetProgress(75);
  SetStatus(autoimport_strings::kSearchDone);
  // Finding nothing is a success: the address stays empty and Commit returns S_OK without
  // importing.
  if (!files.empty()) {
    // Only the first file is imported; the service names the best first.
    const TFoundFile& first = files.front();
    // Two addresses are kept apart: the one without a login goes to the log, and only for is_debug
    // is a second one built with the login for the import. Otherwise both are the same text.
    std::string shown;
    hr = FormatFoundFileAddress(first, false, &shown);
    if (FAILED(hr)) return SearchFailed(hr);
    LogStream().Message(LoadModuleString(autoimport_strings::kFoundFile) + shown, kLogInfo);
    std::string imported = shown;
    if (first.server.is_debug) {
      hr = FormatFoundFileAddress(first, true, &imported);
      if (FAILED(hr)) return SearchFailed(hr);
    }
    // Set last, after the formatting has succeeded, so a failed search leaves Commit nothing to
    // import.
    file_address_ = std::move(imported);
  }
  SetProgress(100);
  SetStatus(0);
  return S_OK;
}

HRESULT CNetImportSession::Commit() { return file_address_.empty() ? S_OK : ImportFile(); }

HRESULT CNetImportSession::Revert() {
  // A state that is no failure logs nothing, and the result is S_OK either way.
  const HRESULT state = GetCurrentState();
  if (LogStream().get() != nullptr && FAILED(state))
    LogStream().Message(TErrorReporter::ErrorToText(state, "", "", ""), kLogError);
  return S_OK;
}

// Binds the address as a shell item, gets its data object and its folder, and passes both to the
// host's import with the raw-export options and the project as target. A failing step returns
// before anything is inserted into the group.
HRESULT CNetImportSession::ImportFile() {
  TGroupEngineSessionImpl* group = group_ != nullptr ? group_->Group() : nullptr;
  if (group == nullptr) return E_POINTER;
  CShellItem item;
  HRESULT hr = item.Bind(file_address_.c_str());
  // A file is no folder, so its own bind fails; its parent is what counts.
  if (item.GetParentFolder().IsNull()) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IDataObject> data;
  hr = item.GetUIObjectOf(nullptr, IID_IDataObject, data.AsVoidOut());
  if (FAILED(hr)) return hr;
  if (!data) return E_NOINTERFACE;
  hr = S_OK;
  const YString shown = item.GetDisplayName(SHGDN_FORPARSING, &hr);
  if (FAILED(hr)) return hr;
  const YString folder = GetDirectoryPart(shown);
  ComPtr<IPropertyObjectFactory> options;
  hr = KVCoGetClassObject(CLSID_HostRawExportOptions, &options, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObject> project_data;
  hr = KVCoGetProjectOptions(project_.Get(), CLSID_HostProject, &project_data);
  if (FAILED(hr)) return hr;
  // The import takes its target as a set, so the project's object is wrapped in a set of one.
  TComPropertyObjectSet target = TComPropertyObjectSet::NewObj(1, false);
  if (!target) return E_OUTOFMEMORY;
  hr = target.get()->insert(project_data.Get(), true, nullptr, -1);
  if (FAILED(hr)) return hr;
  IEngineSession* made = nullptr;
  hr = KVCoCreateDataSourceImportSession(data.Get(), folder, options.Get(), YString(), nullptr, target.get(),
                                         kImportFlags, &made, project_.Get(), nullptr, CATID_KorvelImportFilter);
  if (FAILED(hr)) return hr;
  // Takes over the reference the host returned without adding one, so it is released on each way
  // out.
  const auto session = ComPtr<IEngineSession>::Adopt(made);
  if (!session) return E_FAIL;
  return group->InsertSession(session.Get(), false);
}

HRESULT CreateNetImportSession(TProcessingRun* group, IPropertyObjectSet* occupations, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<CNetImportSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  // Our own reference comes first, so one taken and dropped during construction cannot bring the
  // count to zero and delete the object. On failure Release gives it up; on success it passes to
  // the caller.
  session->AddRef();
  HRESULT hr = session->FinalConstruct();
  if (SUCCEEDED(hr)) hr = session->Init(group, occupations);
  if (FAILED(hr)) {
    session->Release();
    return hr;
  }
  *out = session;
  return S_OK;
}
