/*
 * Runs a post-processing job as a group of child sessions and writes their results in one step.
 * StartSession may first run an import stage; after it, or at once when none is needed,
 * CreateRunSessions makes the run folder, prepares the job and adds export, processing, RTK and
 * DOP children. Children expected to give results are counted in awaited_. CountCommit and
 * ChildEnded account for them as they end, and ResultsStep writes once the counts meet. The
 * children share one execution context, which is open only around writes and is released by
 * ResultsStep or Revert.
 */
#include "processing/engine/run/processing_group_session.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>

#include "framework/propobj/property_access.h"
#include "platform/com/service_provider.h"
#include "framework/strings/module_string.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/undo.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/trash.h"
#include "platform/shell/temp_files.h"
#include "processing/engine/job/processing_option_ids.h"
#include "processing/engine/results/apply_results.h"
#include "processing/engine/results/processed_positions.h"
#include "processing/engine/rtk/rtk_engine_session.h"
#include "processing/engine/run/run_parameters.h"
#include "processing/engine/run/run_sessions.h"
#include "processing/engine/run/run_strings.h"
#include "processing/engine/session/processing_engine_session.h"
#include "processing/engine/undo/processing_undo_action.h"
#include "processing/results/index/occup_index.h"

namespace {

// Raw-data export options: the file, navigation data beside it, code only.
constexpr int32_t kExportFile = 4;
constexpr int32_t kExportNavigation = 45;
constexpr int32_t kExportCodeOnly = 46;

// GPS occupation properties the import stage reads.
constexpr int32_t kOccupationKind = 15;
constexpr int32_t kOccupationBase = 55;
constexpr int32_t kOccupationRover = 56;
constexpr uint8_t kKinematicOccupation = 4;
constexpr uint8_t kStopGoOccupation = 6;
constexpr int32_t kProjectName = 13;

constexpr int32_t kCodeOnlyMode = 5;
constexpr int32_t kRtkCodeOnlyMode = 12;

// A property that cannot be read counts as having no members, so CollectWantedOccupations treats
// such an occupation like an unlinked one.
bool HasMembers(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObjectSet> set;
  return SUCCEEDED(object->get_Members(id, nullptr, &set)) && set && set->count() > 0;
}

bool IsCodeMode(int32_t mode) { return mode == kCodeOnlyMode || mode == kRtkCodeOnlyMode; }

}  // namespace

TProcessingGroupSession::TProcessingGroupSession() = default;

TProcessingGroupSession::~TProcessingGroupSession() {
  // Gives back the reference OpenRunContext took. The pointer is null when there was no undo
  // manager or the undo unit could not be made.
  if (undo_action_ != nullptr) undo_action_->ReleaseAction();
}

HRESULT TProcessingGroupSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

HRESULT TProcessingGroupSession::FinalConstruct() {
  HRESULT hr = CreateProcessingOptions(&options_);
  if (FAILED(hr)) return hr;
  // A typed view of the object options_ owns, valid as long as options_ is. Construction fails
  // when the cast does, so the other methods use it without a null check.
  options_typed_ = dynamic_cast<TProcessingOptions*>(options_.Get());
  return options_typed_ != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT TProcessingGroupSession::Create(TProcessingGroupSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* run = new (std::nothrow) CComObject<TProcessingGroupSession>();
  if (run == nullptr) return E_OUTOFMEMORY;
  // The reference is taken before FinalConstruct, so Release can dispose of a half-built run. On
  // success this same reference passes to the caller.
  run->AddRef();
  HRESULT hr = run->FinalConstruct();
  if (FAILED(hr)) {
    run->Release();
    return hr;
  }
  *out = run;
  return S_OK;
}

HRESULT TProcessingGroupSession::Init(IPropertyObject* project, TOccupIndex* index, bool whole_project) {
  project_ = project;
  // The index is optional and stays null when none is given.
  index_ = index != nullptr ? index->Share() : nullptr;
  whole_project_ = whole_project;
  return TGroupEngineSessionImpl::Init(kStopAtFirstFailure);
}

void TProcessingGroupSession::LoadRunParameters(IPropStorage* storage) {
  // The leading :: is needed: inside the class the plain name finds this method, not the free
  // function.
  for (YString& warning : ::LoadRunParameters(storage, *options_typed_))
    parameter_warnings_.push_back(std::move(warning));
}

// A log given by the caller replaces the current one. Otherwise a log already open is kept, and
// only then is one looked up through the environment's services. A failed lookup is no error: the
// run goes on with the log it has.
void TProcessingGroupSession::OpenLog(IUnknown* environment, ILogStream* log) {
  if (log != nullptr) {
    log_ = log;
    return;
  }
  if (environment == nullptr || log_) return;
  ComPtr<IServiceProvider> services;
  if (FAILED(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut())) || !services) return;
  ComPtr<ILogStream> root;
  if (FAILED(services->QueryService(IID_OF(ILogStream), IID_OF(ILogStream), root.AsVoidOut())) || !root) return;
  // Two levels are made: a stream for post-processing under the root, and below it one that
  // carries the project's name.
  const TComLogStream run(root.Get(), LoadModuleString(run_strings::kPostProcessing), 0);
  log_ = TComLogStream(
      run, LoadModuleString(run_strings::kPostProcessOf) + GetPropertyString(project_.Get(), kProjectName), 0);
}

HRESULT TProcessingGroupSession::GetProgressState(uint8_t* percent) {
  if (percent == nullptr) return E_POINTER;
  // Until the import or the run's own children are in the group, the base class has nothing to
  // measure, so the answer is 0 percent and still working.
  if (!progress_from_children_) {
    *percent = 0;
    return kSessionWorking;
  }
  return TGroupEngineSessionImpl::GetProgressState(percent);
}

HRESULT TProcessingGroupSession::SetUpAndStart() {
  if (!set_up_) {
    const HRESULT hr = CreateRunSessions();
    // S_FALSE, a setup with nothing to run, also ends here and reaches the caller without starting
    // the group.
    if (hr != S_OK) return hr;
  }
  return TGroupEngineSessionImpl::StartSession(environment_.Get(), log_.get());
}

HRESULT TProcessingGroupSession::StartSession(IUnknown* environment, ILogStream* log) {
  if (!project_) return E_UNEXPECTED;  // a run is made for a job
  // A null environment keeps the one from an earlier call.
  if (environment != nullptr) environment_ = environment;
  OpenLog(environment, log);
  // The parameters were read before the run had its log.
  for (const YString& warning : parameter_warnings_) log_.Message(warning, kLogError);
  parameter_warnings_.clear();
  if (options_typed_->GetUseAutoImport() == 0 || import_started_ || set_up_) return SetUpAndStart();

  TComPropertyObjectSet wanted;
  HRESULT hr = CollectWantedOccupations(&wanted);
  if (FAILED(hr)) return hr;
  // The set is null when the project returned no occupations and empty when none qualified; either
  // way there is nothing to import.
  if (wanted.get() == nullptr || wanted.get()->count() == 0) return SetUpAndStart();

  ComPtr<IEngineSession> import;
  hr = RunSessionFactories().net_import(this, wanted.get(), &import);
  if (FAILED(hr)) return hr;
  if (!import) return E_FAIL;
  hr = InsertSession(import.Get(), false);  // not a result the run waits for
  if (FAILED(hr)) return hr;
  // Set only after the import is in the group, so an attempt that failed earlier does not count as
  // started.
  import_started_ = true;
  progress_from_children_ = true;
  return TGroupEngineSessionImpl::StartSession(environment, log_.get());
}

// Picks the occupations the import stage should work on. Kind 4 is wanted when kinematic
// processing is enabled and kind 6 when stop-and-go is. Any other kind is wanted only if neither
// property 55 nor 56 has members, so one link on either side is enough to leave it out.
HRESULT TProcessingGroupSession::CollectWantedOccupations(TComPropertyObjectSet* wanted) {
  ComPtr<IPropertyObjectSet> occupations;
  HRESULT hr = project_->get_Members(kPropOwner, &CLSID_HostGpsOccupation, &occupations);
  if (FAILED(hr)) return hr;
  if (!occupations) return S_OK;
  *wanted = TComPropertyObjectSet::NewObj(1, false);
  if (wanted->get() == nullptr) return E_OUTOFMEMORY;
  const bool kinematic = options_typed_->GetEnableKinematic() != 0;
  const bool stop_go = options_typed_->GetEnableGo() != 0;
  for (uint32_t i = 0, n = occupations->count(); i < n; ++i) {
    ComPtr<IPropertyObject> occupation;
    if (FAILED(occupations->get_at(i, &occupation)) || !occupation) continue;
    // Without a filter every occupation goes on to the checks below.
    if (filter_ && filter_->Test(occupation.Get()) != kFilterAccepts) continue;
    const uint8_t kind = GetPropertyByte(occupation.Get(), kOccupationKind);
    bool needs = false;
    if (kind == kKinematicOccupation) {
      needs = kinematic;
    } else if (kind == kStopGoOccupation) {
      needs = stop_go;
    } else {
      needs = !HasMembers(occupation.Get(), kOccupationBase) && !HasMembers(occupation.Get(), kOccupationRover);
    }
    if (!needs) continue;
    hr = wanted->insert(occupation.Get(), false);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Turns the end of the import stage into the start of the real run. When a commit ends the last
// import child and the run is not yet set up, the run's sessions are made and kSessionGoesOn tells
// the caller that the group has more to do. With auto import off, StartSession has already made
// them, so the base class's answer stands. It also stands for an abandoned or failed import.
HRESULT TProcessingGroupSession::EndSession(BOOL commit) {
  if (options_typed_->GetUseAutoImport() == 0) return TGroupEngineSessionImpl::EndSession(commit);
  const HRESULT ended = TGroupEngineSessionImpl::EndSession(commit);
  // Children still to run answer kSessionGoesOn.
  if (!commit || set_up_ || ended == kSessionGoesOn || FAILED(ended)) return ended;
  // The import stage is over: the agents see what it brought before the
  // job is prepared from it.
  if (!context_.IsReleased()) context_.SendPendingEvents();
  const HRESULT hr = CreateRunSessions();
  return hr == S_OK ? kSessionGoesOn : hr;
}

HRESULT TProcessingGroupSession::MakeRunFolder() {
  char temp[MAX_PATH] = {};
  if (GetTempPathA(MAX_PATH, temp) == 0) {
    const DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a failure without an error code must become E_FAIL
    // to be seen as one.
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  char folder[MAX_PATH] = {};
  // Made as a folder at once, only for the user: its four hexadecimal
  // digits are the run id the RTK engine's mailslot is named after.
  if (CreateTempDirectoryA(temp, "SOL", folder) == 0) {
    const DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
  }
  run_folder_ = folder;
  KVCoMoveFileToTrash(environment_.Get(), run_folder_);
  // The slash is added after the trash call, which gets the bare folder name. Later code appends
  // file names directly to run_folder_.
  run_folder_ += "/";
  return S_OK;
}

// Adds one export child per file group of the job. A missing filter is reported through
// filter_found and stops the setup, while a group whose export cannot be made is logged and passed
// over.
HRESULT TProcessingGroupSession::InsertExportSessions(bool& filter_found) {
  ComPtr<IExportFilter> filter;
  filter_found = SUCCEEDED(RunSessionFactories().export_filter(environment_.Get(), &filter)) && filter;
  if (!filter_found) {
    log_.Message("The host's raw-data export filter is not available: no raw data can be handed to the "
                 "processing core",
                 kLogError);
    return S_FALSE;
  }
  TComPropertyObjectSet source = TComPropertyObjectSet::NewObj(1, false);
  if (source.get() == nullptr) return E_OUTOFMEMORY;
  source.insert(project_.Get(), false);
  // One code mode, kinematic or stop-and-go, switches every export of the run to code only; the
  // static mode has no say.
  const bool code_only = IsCodeMode(modes_.kinematic_mode) || IsCodeMode(modes_.stop_go_mode);

  HRESULT last = S_OK;
  for (auto& [group, file] : job_.files) {
    ComPtr<IEngineSession> session;
    ComPtr<IPropertyObject> options;
    last = KVCoGetNewObj(CLSID_HostRawExportOptions, environment_.Get(), &options);
    if (SUCCEEDED(last) && options) {
      char name[MAX_PATH + 16];
      // The file id names the export: id 7 gives 7.rxd in the run folder.
      std::snprintf(name, sizeof(name), "%s%d.rxd", run_folder_.c_str(), file.id);
      options->set_Value(kExportFile, TStoredBinValue::Text(name), 0, 0, nullptr);
      options->set_Value(kExportNavigation, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
      if (code_only) options->set_Value(kExportCodeOnly, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
      ComPtr<IObjectFilter> passes;
      // Each export gets the whole project as its source, so this filter, made from the file
      // group, is what limits it to its own data.
      last = KVCoCreateCommonObjectFilter(&passes, group, true, true, false, nullptr);
      if (SUCCEEDED(last))
        last = filter->CreateExportSession(options.Get(), source.get(), passes.Get(), environment_.Get(), flags_,
                                           nullptr, &session);
    } else if (SUCCEEDED(last)) {
      last = E_FAIL;
    }
    if (FAILED(last) || !session) {
      // Success without a session must not pass as a good export.
      if (SUCCEEDED(last)) last = E_FAIL;
      log_.Message(LoadModuleString(run_strings::kNoExportSession), kLogError);
      continue;
    }
    InsertSession(session.Get(), false);  // an export is no result the run waits for
  }
  return last;
}

// Makes a child, inserts it and books it as awaited. The factory is called before this method
// returns, so callers may pass lambdas that capture locals by reference.
void TProcessingGroupSession::InsertMade(const char* what, const std::function<HRESULT(IEngineSession**)>& make) {
  ComPtr<IEngineSession> session;
  HRESULT hr = make(&session);
  if (SUCCEEDED(hr) && !session) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = InsertSession(session.Get(), false);
  if (SUCCEEDED(hr)) {
    // Counted only after the insertion succeeded; otherwise ResultsStep would wait for a child
    // that can never end. The list entry lets ChildEnded recognise the child and name it in the
    // log.
    ++awaited_;
    pending_results_.emplace_back(session.Get(), what);
    return;
  }
  // The run goes on without it; its vectors come out unprocessed.
  char code[16];
  // Written as eight hexadecimal digits: E_FAIL appears as 0x80004005.
  std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
  log_.Message(YString("The ") + what + " session of the run cannot be made (" + code + ")", kLogError);
}

void TProcessingGroupSession::OpenRunContext() {
  if (FAILED(context_.Init(LoadModuleString(run_strings::kPostProcessing), environment_.Get(), true))) return;
  // Without an undo manager undo_action_ stays null, and ResultsStep passes that null on.
  if (IOleUndoManager* manager = context_.GetUndoManager()) {
    auto* action = new (std::nothrow) TProcessingUndoAction(true);
    if (action != nullptr) {
      action->AddRefAction();  // the run's reference
      ComPtr<IOleUndoUnit> unit;
      if (SUCCEEDED(KVCoCreateUndoUnit("", manager, action, &unit)) && unit) {
        manager->Add(unit.Get());  // joins the run's step: the context is current
        undo_action_ = action;
      } else {
        // No undo unit was made, so the run gives back its reference and keeps no pointer to the
        // action.
        action->ReleaseAction();
      }
    }
  }
  // The sessions open the context around each write; between them it must
  // not catch the user's own changes.
  context_.Close();
}

// Sets the run up in a fixed order: the folder comes first because the job's inputs carry its
// path, and the job comes before the exports because they walk its file groups. Any answer other
// than S_OK means that the group must not be started.
HRESULT TProcessingGroupSession::CreateRunSessions() {
  HRESULT hr = MakeRunFolder();
  if (FAILED(hr)) return hr;

  const TJobOptions options = ReadJobOptions(options_.Get());
  // Kept in a member so that the exports and the distribution of the work go by the same modes.
  modes_ = EngineModesOf(options);
  TJobRunInputs inputs;
  inputs.project = project_.Get();
  inputs.filter = filter_.Get();
  inputs.index = index_.get();
  inputs.log = log_;
  inputs.session = RunUnknown();
  inputs.run_folder = run_folder_;
  inputs.whole_project = whole_project_;
  hr = job_.PrepareProcessingJob(inputs);
  if (hr != S_OK) return hr;

  bool filter_found = false;
  const HRESULT exported = InsertExportSessions(filter_found);
  if (!filter_found) return S_FALSE;

  // Must come before the checks below, which make a session only for lists that hold work.
  job_.DistributeByMode(modes_);
  const TRunSessionFactories& make = RunSessionFactories();
  if (!job_.static_list.empty())
    InsertMade("static processing", [&](IEngineSession** out) { return make.processing(this, kSessionStatic, out); });
  if (!job_.stop_go_vector_list.empty() || !job_.stop_go_fan_list.empty())
    InsertMade("stop-and-go processing",
               [&](IEngineSession** out) { return make.processing(this, kSessionStopGo, out); });
  if (!job_.kinematic_fan_list.empty())
    InsertMade("kinematic processing",
               [&](IEngineSession** out) { return make.processing(this, kSessionKinematic, out); });
  // Each RTK job gets a session of its own: three jobs give sessions with the indexes 0, 1 and 2.
  for (size_t i = 0; i < job_.rtk_jobs.size(); ++i)
    InsertMade("RTK", [&](IEngineSession** out) { return make.rtk(this, static_cast<int32_t>(i), out); });

  // Taken before the DOP session is added, which therefore never runs alone. Once added, it is
  // awaited like the others.
  const bool sessions_inserted = awaited_ > 0;
  if (sessions_inserted) {
    if (options_typed_->GetDoCountDOPs() != 0)
      InsertMade("DOP", [&](IEngineSession** out) { return make.dops(this, out); });
    OpenRunContext();
  }
  // Set even when no session was made, so that neither StartSession nor EndSession sets the run up
  // a second time.
  set_up_ = true;
  progress_from_children_ = true;
  // A failed export is logged and leaves its file group out; the run still
  // goes on once it has sessions that produce results.
  return sessions_inserted ? S_OK : exported;
}

// Commits of RTK and other sessions count alike, so the flag is not used.
void TProcessingGroupSession::CountCommit(bool) { ++committed_; }

void TProcessingGroupSession::ChildEnded(IEngineSession* child, bool committed, bool failed) {
  const auto pending = std::find_if(pending_results_.begin(), pending_results_.end(),
                                    [child](const auto& entry) { return entry.first == child; });
  // Import and export children are not in the list, so their end changes no count.
  if (pending == pending_results_.end()) return;
  // Copied first, because erasing the entry ends the life of the string it holds.
  const YString what = pending->second;
  pending_results_.erase(pending);
  // A failure stops the run, which is then reverted: it writes nothing.
  if (committed || failed) return;
  ++ended_without_results_;
  log_.Message("The " + what + " session of the run gave no results", kLogError);
  // This child may have been the last one awaited. With three awaited and two committed, its end
  // makes 2 + 1 = 3, and no further commit would come to trigger the writing.
  ResultsStep();
}

HRESULT TProcessingGroupSession::Revert() {
  // Releases with false where ResultsStep releases with true. Once the results are written the
  // context is already released, and a revert does nothing here.
  if (!context_.IsReleased()) context_.Release(false, false);
  return S_OK;
}

HRESULT TProcessingGroupSession::ResultsStep() {
  // Too early while any awaited child is open: with four awaited, three commits and none ended
  // without results, 3 is below 4 and the run goes on.
  if (committed_ + ended_without_results_ < awaited_) return kSessionGoesOn;
  // The results are written once; the context is gone afterwards.
  if (results_written_) return *results_written_;
  // Reached only while no result is stored, so a released context here means that the run was
  // reverted or never had one. Repeated calls after a write get the stored answer above instead.
  if (context_.IsReleased()) return E_UNEXPECTED;
  context_.Open(true);
  WriteProcessedPoints(job_, &context_, log_);
  TApplyResultsInputs inputs;
  inputs.job = &job_;
  inputs.context = &context_;
  inputs.undo = undo_action_;
  inputs.log = log_;
  inputs.count_dops = options_typed_->GetDoCountDOPs() != 0;
  const TApplyResultsAnswer answer = ApplyResults(inputs);
  // Released before the answer is stored and returned, so no later step can write through this
  // context.
  context_.Release(true, false);
  if (answer.has_final_text) SetFinalText(answer.final_text);
  results_written_ = answer.result;
  return answer.result;
}
