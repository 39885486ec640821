/*
 * Runs one user report as a group of item sessions and turns the files they produce into one
 * document. CreateReportSession makes the session and Init gives it children for the applicable
 * items, before the host starts it. StartSession settles which log later messages go to.
 * EndSession with commit lets the group finish, has the session's own GetData compose the
 * children's files, and then shows the result or copies it to output_path_. The item sessions are
 * held twice: by the group, which runs them, and by item_sessions_, which GetData reads in report
 * order.
 */
#include "reports/command/report_session.h"

#include <unistd.h>

#include <cstdio>

#include "framework/strings/module_string.h"
#include "framework/strings/wide_text.h"
#include "platform/com/memory.h"
#include "platform/com/service_provider.h"
#include "platform/host/host_calls.h"
#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/error_reporter.h"
#include "platform/reportcore/item_handover.h"
#include "platform/reportcore/report_doc.h"
#include "platform/reportcore/report_engine.h"
#include "platform/reportcore/report_html.h"
#include "platform/reportcore/show_report.h"
#include "platform/reportcore/xml_text.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/prompt_script.h"
#include "reports/command/output_copy.h"
#include "reports/command/report_ids.h"

namespace {

// Init does not ask this, so a report with format 3 still runs its items and fails only when
// GetData composes.
bool IsComposableFormat(uint32_t format) { return format == 0 || format == 1 || format == 2 || format == 4; }

// Must stay in step with the check in GetData: with another cfFormat or tymed, EndSession would
// get E_NOTIMPL instead of a document.
FORMATETC ItemFileFormat() {
  FORMATETC format;
  format.cfFormat = CF_TEXT;
  format.ptd = nullptr;
  format.dwAspect = DVASPECT_CONTENT;
  format.lindex = -1;
  format.tymed = TYMED_FILE;
  return format;
}

// Null when there is no environment, no service provider or no log service; the logging methods
// then do nothing.
ComPtr<ILogStream> LogOfEnvironment(IUnknown* environment) {
  ComPtr<ILogStream> log;
  ComPtr<IServiceProvider> services;
  if (environment != nullptr &&
      SUCCEEDED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) && services)
    services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), log.AsVoidOut());
  return log;
}

// A new name in the temporary folder for the composed document, ending in
// ".htm"; no file of that name is left (the composition creates it).
HRESULT NewComposedName(YString* name) {
  char folder[MAX_PATH + 1] = {};
  char file[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder || GetTempFileNameA(folder, "KVR", 0, file) == 0) {
    // HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code, as a too long folder path may
    // leave, becomes ERROR_GEN_FAILURE.
    const DWORD error = GetLastError();
    return HRESULT_FROM_WIN32(error != 0 ? error : ERROR_GEN_FAILURE);
  }
  ::unlink(file);
  std::string composed = file;
  const size_t dot = composed.rfind('.');
  const size_t slash = composed.rfind('/');
  // Cuts the extension only when the last dot is in the file name: "/tmp/KVR1.tmp" becomes
  // "/tmp/KVR1", while the dot in "/tmp/a.b/KVR1" stays.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) composed.resize(dot);
  *name = composed + ".htm";
  return S_OK;
}

}  // namespace

bool IsItemApplicable(const TReportItem& item, IUnknown* environment, IPropertyObjectSet* selection) {
  if (item.IsOpaque()) return false;
  ComPtr<IUnknown> object;
  if (FAILED(KVCoFindObject(environment, item.class_id, &object)) || !object) return false;
  ComPtr<IPropertyObjectCommand> command;
  if (FAILED(object->QueryInterface(IID_OF(IPropertyObjectCommand), command.AsVoidOut())) || !command) return false;
  // Compared with S_OK, not tested with SUCCEEDED, because S_FALSE is a success code that means
  // "not applicable".
  return command->CmdIsApplicable(selection, environment, 0, 1) == S_OK;
}

CReportEngineSession::CReportEngineSession() = default;

// The bases are default-constructed, so nothing of the other's group state comes along: the copy
// shares the item sessions that GetData reads, but none is inserted into its own group.
CReportEngineSession::CReportEngineSession(const CReportEngineSession& other)
    : TGroupEngineSession(),
      IDataObject(),
      report_(other.report_),
      item_sessions_(other.item_sessions_),
      environment_(other.environment_),
      selection_(other.selection_),
      command_(other.command_),
      title_(other.title_),
      output_format_(other.output_format_),
      output_path_(other.output_path_),
      log_(other.log_) {}

// Replaces this class's members only; the group base keeps the children it already had.
CReportEngineSession& CReportEngineSession::operator=(const CReportEngineSession& other) {
  if (this == &other) return *this;
  report_ = other.report_;
  item_sessions_ = other.item_sessions_;
  environment_ = other.environment_;
  selection_ = other.selection_;
  command_ = other.command_;
  title_ = other.title_;
  output_format_ = other.output_format_;
  output_path_ = other.output_path_;
  log_ = other.log_;
  return *this;
}

CReportEngineSession::~CReportEngineSession() = default;

HRESULT CReportEngineSession::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Answered here because IDataObject is a second base of this class; the cast yields that base's
  // own address, which can differ from this.
  if (iid == IID_OF(IDataObject)) {
    *ppv = static_cast<IDataObject*>(this);
    return S_OK;
  }
  return TGroupEngineSession::InternalQueryInterface(iid, ppv);
}

HRESULT CReportEngineSession::Init(TUserReport& report, IPropertyObjectSet* selection, IUnknown* environment,
                                   IPropertyObjectCommand* command, YString title, uint32_t output_format,
                                   IObjectFilter* filter, IPropStorage* storage) {
  TGroupEngineSessionImpl::Init(TGroupEngineSessionImpl::kStopAtFirstFailure);
  // A copy, so the run does not depend on the caller's report list staying unchanged.
  report_ = report;
  environment_ = environment;
  selection_ = TComPropertyObjectSet(selection);
  command_ = command;
  title_ = std::move(title);
  output_format_ = output_format;
  // Checked before the loop so that a run without a usable path creates no item session. A null
  // storage is no error: output_path_ stays empty and EndSession shows the report.
  if (storage != nullptr) {
    if (ReadStringPropertyFromXMLStorage(storage, "OutputPath", &output_path_) != S_OK || output_path_.empty())
      return S_FALSE;
  }
  for (const TReportItem& item : report_.items) {
    if (!IsItemApplicable(item, environment, nullptr)) continue;
    ComPtr<IReportEngine> engine;
    if (FAILED(item.engine->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut())) || !engine) continue;
    ComPtr<IEngineSession> session;
    // The output format travels in the flags from bit 8 up: format 4 is passed as 0x400.
    HRESULT hr = engine->CreateReportEngineSession(selection, environment, output_format << 8, filter, &session);
    // S_FALSE stops Init too. Children made so far stay in the session and go when
    // CreateReportSession releases it.
    if (hr != S_OK) return hr;
    if (!session) continue;
    item_sessions_.push_back(ComPtr<IUnknown>(session.Get()));
    InsertSession(session.Get(), false);
  }
  return S_OK;
}

void CReportEngineSession::LogFailure(HRESULT code, const YString& what) {
  ComPtr<ILogStream> log = log_ ? log_ : LogOfEnvironment(environment_.Get());
  if (!log) return;
  TComLogStream section(log.Get(), "Report", 0);
  if (!section) return;
  section.get()->Message(TErrorReporter::ErrorToText(code, "", "", ""), kLogError, nullptr, nullptr, code, nullptr);
  section.get()->Message(what, kLogReport, nullptr, nullptr, code, nullptr);
}

void CReportEngineSession::LogWarning(const YString& text) {
  ComPtr<ILogStream> log = log_ ? log_ : LogOfEnvironment(environment_.Get());
  if (!log) return;
  TComLogStream section(log.Get(), "Report", 0);
  section.Message(text, kLogWarning);
}

HRESULT CReportEngineSession::StartSession(IUnknown* environment, ILogStream* log) {
  // Set before the base starts the children, so a failing start can already be logged. The
  // environment's log stands in when the host passes none.
  log_ = log != nullptr ? ComPtr<ILogStream>(log) : LogOfEnvironment(environment);
  const HRESULT hr = TGroupEngineSessionImpl::StartSession(environment, log);
  // S_FALSE is passed on as it is and not logged as a failure.
  if (hr == S_OK || hr == S_FALSE) return hr;
  LogFailure(hr, "Report: " + report_.name + " could not start");
  return hr;
}

HRESULT CReportEngineSession::GetStatusText(BSTR* text) {
  if (text == nullptr) return E_POINTER;
  return kv::TextToBstr(LoadModuleString(kStrProcessingReport) + report_.name, text);
}

HRESULT CReportEngineSession::EndSession(BOOL commit) {
  // A child that failed ends the group without commit: the run says so.
  uint8_t percent = 0;
  // Read before the base ends the group, since the failure to report is the one the run stopped
  // with. E_ABORT is left out of the log below.
  const HRESULT state = TGroupEngineSessionImpl::GetProgressState(&percent);
  const HRESULT base = TGroupEngineSessionImpl::EndSession(commit);
  if (!commit) {
    if (FAILED(state) && state != E_ABORT) LogFailure(state, "Report: " + report_.name + " failed");
    return base;
  }
  // Anything but S_OK ends here without a document; S_FALSE does so without a log entry.
  if (base != S_OK) {
    if (FAILED(base)) LogFailure(base, "Report: " + report_.name + " failed");
    return base;
  }
  FORMATETC format = ItemFileFormat();
  STGMEDIUM medium;
  const HRESULT composed = GetData(&format, &medium);
  if (FAILED(composed)) {
    LogFailure(composed, "Report: " + report_.name + " could not be composed");
    return composed;
  }
  if (composed != S_OK || medium.tymed != TYMED_FILE || medium.lpszFileName == nullptr) {
    ReleaseStgMedium(&medium);
    return composed;
  }
  // The name is copied out first, because releasing the medium gives up its string.
  const YString file = Utf16ToUtf8(medium.lpszFileName);
  ReleaseStgMedium(&medium);

  if (file.empty()) {
    MessageBox(nullptr, LoadModuleString(kStrEmptyReportFileName).c_str(), "", MB_OK);
    return composed;
  }
  // Without an output path the report is shown, and the viewer's result becomes the result of the
  // run.
  if (output_path_.empty()) {
    const HRESULT shown = ShowReport(file, environment_.Get(), output_format_);
    if (FAILED(shown)) LogFailure(shown, "Report: " + report_.name + " could not be shown");
    return shown;
  }
  std::string why;
  const HRESULT copied = CopyReportFile(file, output_path_, &why);
  if (FAILED(copied)) {
    LogFailure(copied, "Report: " + output_path_ + " was not created: " + why);
    return copied;
  }
  char text[1024];
  // Longer text is cut at 1023 bytes. The fixed words take 20, so a path of up to 1003 bytes
  // appears in full.
  std::snprintf(text, sizeof text, "Report: %s created. OK", output_path_.c_str());
  SetFinalText(text);
  return S_OK;
}

// Every successful call composes again into a new file; nothing is cached between calls.
HRESULT CReportEngineSession::GetData(FORMATETC* format, STGMEDIUM* medium) {
  // Tested before the arguments, so a session without items answers S_FALSE whatever format is
  // asked for.
  if (item_sessions_.empty()) return S_FALSE;
  if (format == nullptr || medium == nullptr || format->cfFormat != CF_TEXT || format->tymed != TYMED_FILE)
    return E_NOTIMPL;
  if (!IsComposableFormat(output_format_)) return KV_E_UNKNOWN_REPORT_FORMAT;
  std::vector<YString> item_files;
  for (const ComPtr<IUnknown>& child : item_sessions_) {
    ComPtr<IDataObject> data;
    // A child that offers no data object is passed over, as is one with an empty file name below,
    // but a failed handover ends the whole composition. If the second of three items has no data,
    // the document holds the first and third, in that order.
    if (FAILED(child->QueryInterface(IID_OF(IDataObject), data.AsVoidOut())) || !data) continue;
    YString item_file;
    const HRESULT hr = kv::report::TakeItemFile(data.Get(), &item_file);
    if (FAILED(hr)) return hr;
    if (!item_file.empty()) item_files.push_back(std::move(item_file));
  }
  YString composed;
  HRESULT hr = NewComposedName(&composed);
  if (FAILED(hr)) return hr;
  // The finished report lives until the host empties its trash.
  KVCoMoveFileToTrash(environment_.Get(), composed);
  // Format 1 fills the Word template and does not use title_; formats 0, 2 and 4 all take the HTML
  // branch.
  if (output_format_ == 1) {
    ReportDoc doc(composed, GetAppDir() + "reports/report.dot");
    doc.SetLog(log_ ? log_.Get() : LogOfEnvironment(environment_.Get()).Get());
    hr = doc.Compose(item_files);
  } else {
    // The report's name heads it as the document can hold it; the user is
    // told when that is not the name itself.
    kv::report::LostTexts lost;
    const YString title = lost.Kept("report name", title_);
    if (!lost.Empty()) LogWarning(lost.Warning());
    hr = ReportHtml(composed).Compose(title, item_files);
  }
  if (FAILED(hr)) return hr;
  medium->tymed = TYMED_FILE;
  // The string is task memory and pUnkForRelease is null, so the receiver owns it and frees it
  // with ReleaseStgMedium.
  medium->lpszFileName = ToCoTaskWideString(composed);
  medium->pUnkForRelease = nullptr;
  return medium->lpszFileName != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CReportEngineSession::QueryGetData(FORMATETC*) { return E_NOTIMPL; }

HRESULT CreateReportSession(IEngineSession** out, TUserReport* report, IPropertyObjectSet* selection,
                            IUnknown* environment, IPropertyObjectCommand* command, const YString& title,
                            uint32_t output_format, IObjectFilter* filter, IPropStorage* storage) {
  if (out == nullptr || report == nullptr) return E_POINTER;
  *out = nullptr;
  auto* session = new (std::nothrow) CComObject<CReportEngineSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  // The new object starts with no references; holding one keeps a passing AddRef and Release
  // during Init from deleting it.
  session->AddRef();
  const HRESULT hr = session->Init(*report, selection, environment, command, title, output_format, filter, storage);
  // S_FALSE is returned with *out still null, so callers must compare with S_OK rather than use
  // SUCCEEDED.
  if (hr != S_OK) {
    session->Release();
    return hr;
  }
  // On success the caller's reference takes the count from 1 to 2 and the Release leaves 1; on
  // failure that Release deletes the session.
  const HRESULT got = session->QueryInterface(IID_OF(IEngineSession), reinterpret_cast<void**>(out));
  session->Release();
  return got;
}
