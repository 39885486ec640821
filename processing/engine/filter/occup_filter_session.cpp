/*
 * Drives one filter run as two sessions behind a single IEngineSession: first the export held in
 * export_, then this object's own worker. While export_ is set, the progress, finished and end
 * calls are answered from the export; once EndSession has moved it out, the same calls go to the
 * base class. The group, project, run folder and numbered occupations are fixed before the worker
 * starts, and Execute and Commit rely on them. Results reach the host objects only in Commit,
 * where the parser hands each occupation record to MakeOccupation.
 */
#include "processing/engine/filter/occup_filter_session.h"

#include <algorithm>
#include <new>

#include "framework/parser/parser_log.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/stored_value.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/trash.h"
#include "platform/shell/temp_files.h"
#include "processing/engine/core/core_strings.h"
#include "processing/engine/filter/filter_strings.h"
#include "processing/engine/filter/occupation_filter_result.h"
#include "processing/engine/job/log_text.h"
#include "processing/engine/tasks/raw_filter_task.h"
#include "processing/engine/tasks/task_text.h"

namespace {

// Raw-data export options: the file, and the navigation data beside it
// (the core finds no position without it).
constexpr int32_t kExportFile = 4;
constexpr int32_t kExportNavigation = 45;
constexpr int32_t kStreamFilter = 14;

}  // namespace

// The worker is joined first, because it runs on this object's members. An export that is still
// held is then ended without a commit.
TOccupFilterSession::~TOccupFilterSession() {
  StopAndJoin();
  if (export_) export_->EndSession(0);
}

HRESULT TOccupFilterSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Must come before StartSession: both the task and the export are built from group_ and project_.
void TOccupFilterSession::Init(IPropertyObjectSet* group, IPropertyObject* project) {
  group_ = group;
  project_ = project;
  SetProgress(0);
  SetCurrentState(kSessionWorking);
}

// The base records the stop before the wake, so a worker roused from its wait on wake_ finds the
// request already made.
void TOccupFilterSession::Stop() {
  IEngineSessionImplBase::Stop();
  wake_.Wake();
}

HRESULT TOccupFilterSession::StartSession(IUnknown* environment, ILogStream* log) {
  char folder[MAX_PATH] = {};
  char temp[MAX_PATH] = {};
  // GetTempPathA answers 0 on failure and the needed size when the buffer is too small, so a
  // length of MAX_PATH or more means temp holds no usable path.
  const DWORD length = GetTempPathA(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH || CreateTempDirectoryA(temp, "RWF", folder) == 0) {
    // A temporary folder too long for the name leaves no error of its own.
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  run_folder_ = YString(folder) + "/";
  // Registered as trash before anything is written into it, so the early returns below need no
  // cleanup. The folder stays in use: the task, the export and the result all go there afterwards.
  KVCoMoveFileToTrash(environment, folder);

  // The base start runs PrepareSession, so the task is on disk even when the export then fails.
  // Any answer but S_OK, S_FALSE included, ends the start here.
  const HRESULT started = IEngineSessionImplBase::StartSession(environment, log);
  if (started != S_OK) return started;
  return StartExport(environment);
}

// Answers S_FALSE when the environment has no export filter and an error when the filter cannot
// make a session. export_ is set only after the export has really started, so a failed start never
// leaves the session in its export phase.
HRESULT TOccupFilterSession::StartExport(IUnknown* environment) {
  ComPtr<IUnknown> found;
  if (FAILED(KVCoFindObject(environment, CLSID_HostRawDataExport, &found)) || !found) return S_FALSE;
  ComPtr<IExportFilter> filter = found.As<IExportFilter>();
  if (!filter) return S_FALSE;

  // The run's export options class: the project-options class the filter
  // once used has no navigation option, and without navigation data the
  // core computes no position.
  ComPtr<IPropertyObject> options;
  HRESULT hr = KVCoGetNewObj(CLSID_HostRawExportOptions, environment, &options);
  if (SUCCEEDED(hr) && options) {
    const YString file = ExportFileName(run_folder_, 1);
    options->set_Value(kExportFile, TStoredBinValue::Text(file), 0, 1, nullptr);
    const uint8_t navigation = 1;
    SetPropertyRaw(options.Get(), kExportNavigation, &navigation, true, 0, nullptr);
  }
  // The source is the whole project; the object filter made from group_ narrows the export to the
  // group.
  TComPropertyObjectSet source = TComPropertyObjectSet::NewObj(1, false);
  if (source) source.insert_ex(project_.get(), false, nullptr, -1);
  ComPtr<IObjectFilter> passes;
  if (SUCCEEDED(hr)) hr = KVCoCreateCommonObjectFilter(&passes, group_.get(), true, true, false, nullptr);
  ComPtr<IEngineSession> session;
  if (SUCCEEDED(hr) && options && source)
    hr = filter->CreateExportSession(options.Get(), source.get(), passes.Get(), environment, 0, nullptr, &session);
  // Missing options or an empty source set skip the call above without an error code; the null
  // session catches that case and becomes E_FAIL.
  if (FAILED(hr) || !session) {
    LogStream().Message(LoadModuleString(filter_strings::kNoExportSession), kLogError);
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = session->StartSession(environment, LogStream().get());
  if (hr != S_OK) return hr;  // the export did not start: nothing runs
  export_ = session;
  return S_OK;
}

// Each phase fills half of the scale: an export at 61 shows 30, a worker at 40 shows 70. The
// halves meet at 50, so the bar does not jump back when the worker takes over.
HRESULT TOccupFilterSession::GetProgressState(uint8_t* percent) {
  if (percent == nullptr) return E_POINTER;
  if (export_) {
    uint8_t exported = 0;
    const HRESULT state = export_->GetProgressState(&exported);
    *percent = static_cast<uint8_t>(exported / 2);
    // An export that has ended counts as done even when it never said 100.
    const bool done = exported >= 100 || export_->IsFinished() == S_OK;
    // Only an S_OK state is replaced by kSessionGoesOn; an error from the export passes through
    // unchanged. The percentage is not raised to match: an export that ended at 80 still shows 40
    // here.
    return state == S_OK && done ? kSessionGoesOn : state;
  }
  *percent = static_cast<uint8_t>(std::clamp(GetProgress(), 0, 100) / 2 + 50);
  return GetCurrentState();
}

HRESULT TOccupFilterSession::IsFinished() {
  // An export that ended without success ends the filter with it.
  if (export_) {
    uint8_t exported = 0;
    // A successful end of the export answers S_FALSE, since the core still has to run; the host
    // learns of it from kSessionGoesOn instead.
    return export_->IsFinished() == S_OK && export_->GetProgressState(&exported) != S_OK ? S_OK : S_FALSE;
  }
  return IEngineSessionImplBase::IsFinished();
}

HRESULT TOccupFilterSession::EndSession(BOOL commit) {
  if (export_) {
    // From here on progress and finished calls go to the base, whichever way this call returns.
    ComPtr<IEngineSession> ending = std::move(export_);
    const HRESULT ended = ending->EndSession(commit);
    if (!commit) return IEngineSessionImplBase::EndSession(0);
    if (ended != S_OK) return ended;
    // The qualified call is needed: this class's own StartThread override only answers true and
    // starts nothing.
    if (!IEngineSessionImplBase::StartThread()) return GetCurrentState();
    return kSessionGoesOn;
  }
  return IEngineSessionImplBase::EndSession(commit);
}

HRESULT TOccupFilterSession::PrepareSession() {
  const TComLogStream post_processing(LogStream(), LoadModuleString(core_strings::kPostProcessing), 0);
  const TComLogStream filtering(post_processing, LoadModuleString(core_strings::kOccupationFiltering), 0);
  filter_log_ = TComLogStream(filtering, LoadModuleString(filter_strings::kOccupation) + " chain", 0);
  if (filter_log_) {
    filter_log_.SetStreamCode(kStreamFilter);
    filter_log_.SetStreamEngineSession(static_cast<IEngineSession*>(this));
  }
  LogStream().Message(FillPlaceholders(LoadModuleString(filter_strings::kCreateTemporaryFiles), {run_folder_}), 6);
  SetStatusText(LoadModuleString(filter_strings::kFilteringData));

  TRawFilterTask task = WriteRawFilterTask(project_.get(), group_.get(), run_folder_);
  task_text_ = std::move(task.text);
  // The order must stay as the task numbered it, because MakeOccupation finds the object by the
  // record's number.
  occupations_ = std::move(task.occupations);
  SaveRawFilterTask(run_folder_, task_text_);
  return S_OK;
}

HRESULT TOccupFilterSession::Execute() {
  return kvprocessing::ExecuteCoreSession(*this, wake_, task_text_, "RawFilter",
                                          LoadModuleString(core_strings::kOccupationFiltering));
}

HRESULT TOccupFilterSession::Commit() {
  TParserLog parser_log;
  parser_log = TComLogStream(LogStream(), "VRP Import", 0);
  const YString result = run_folder_ + "result.rxd";
  Open(&parser_log, result.c_str());
  // The context has to be open before Parse, which calls MakeOccupation, which writes the accuracy
  // through it.
  context_.Init(LoadModuleString(core_strings::kOccupationFiltering), Environment(), true);
  const bool parsed = Parse();
  // Commit: what was read stays, as one step the user can undo.
  context_.Release(true, false);
  return parsed ? S_OK : S_FALSE;
}

bool TOccupFilterSession::MakeOccupation(const TRXDOccupation& record) {
  // Numbers count from 1: with five occupations, 3 selects index 2, while 0 and 6 are refused.
  // Without the lower check, 0 would wrap to a huge index.
  if (record.number < 1 || static_cast<size_t>(record.number) > occupations_.size()) return false;
  IPropertyObject* occupation = occupations_[static_cast<size_t>(record.number) - 1].get();
  if (occupation == nullptr) return false;
  LogStream().Message(ApplyOccupationFilterResult(occupation, record, &context_), kLogInfo);
  return true;
}

// The result pointer is cleared before the other arguments are checked, so a caller gets null with
// E_INVALIDARG and E_OUTOFMEMORY.
HRESULT CreateOccupFilterSession(IPropertyObjectSet* group, IPropertyObject* project, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (group == nullptr || project == nullptr) return E_INVALIDARG;
  auto* session = new (std::nothrow) CComObject<TOccupFilterSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  session->AddRef();
  session->Init(group, project);
  *out = session;
  return S_OK;
}
