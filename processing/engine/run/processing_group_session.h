// One processing run: the group session the processing engine hands the
// host. It runs in up to two stages: with automatic import on and
// occupations that lack reference data, first one import session; then
// the processing stage, whose set-up makes the run folder, prepares the
// job and inserts, in this order, one raw-data export per file group, the
// processing sessions (static, stop-and-go, kinematic), one RTK session
// per RTK job and the DOP session. The whole run writes its results in one
// execution context, so it is one undo step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/module/com_object.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/group_session.h"
#include "processing/engine/options/processing_options.h"
#include "processing/engine/run/processing_run.h"

class TOccupIndex;

// Nothing to process: the job preparation's answer, passed on.
inline constexpr HRESULT KV_S_RUN_NOTHING_TO_PROCESS = 0x00040104;

class TProcessingGroupSession : public CComObjectRoot, public TGroupEngineSessionImpl, public TProcessingRun {
 public:
  TProcessingGroupSession();
  ~TProcessingGroupSession() override;
  HRESULT InternalQueryInterface(REFIID riid, void** ppv);
  HRESULT FinalConstruct();

  // A new run, with its options at their defaults (one reference).
  static HRESULT Create(TProcessingGroupSession** out);

  HRESULT Init(IPropertyObject* project, TOccupIndex* index, bool whole_project);
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void SetObjectFilter(IObjectFilter* filter) { filter_ = filter; }
  // The run's copy of the options.
  TProcessingOptions& RunOptions() { return *options_typed_; }
  // Overlays the options with the run parameters of a storage.
  void LoadRunParameters(IPropStorage* storage);

  HRESULT StartSession(IUnknown* environment, ILogStream* log) override;
  HRESULT EndSession(BOOL commit) override;
  HRESULT GetProgressState(uint8_t* percent) override;

  // TProcessingRun
  IUnknown* RunUnknown() override { return static_cast<IEngineSession*>(this); }
  TGroupEngineSessionImpl* Group() override { return this; }
  IPropertyObject* Project() const override { return project_.Get(); }
  IPropertyObject* Options() const override { return options_.Get(); }
  const YString& RunFolder() const override { return run_folder_; }
  TProcJob& Job() override { return job_; }
  TEngineModes EngineModes() const override { return modes_; }
  POExecutionContext& Context() override { return context_; }
  TProcessingUndoAction* UndoAction() const override { return undo_action_; }
  const TComLogStream& Log() const override { return log_; }
  IUnknown* Environment() const override { return environment_.Get(); }
  void CountCommit(bool rtk) override;
  HRESULT ResultsStep() override;

  // What tests look at.
  bool IsSetUp() const { return set_up_; }
  bool ImportStageStarted() const { return import_started_; }
  int32_t AwaitedResults() const { return awaited_; }
  int32_t CommittedResults() const { return committed_; }
  IObjectFilter* ObjectFilter() const { return filter_.Get(); }
  uint32_t Flags() const { return flags_; }
  bool WholeProject() const { return whole_project_; }

 protected:
  // The set-up of the processing stage.
  virtual HRESULT CreateRunSessions();
  // A run that ends without commit takes back what its sessions wrote.
  HRESULT Revert() override;
  // An awaited session that will not commit (it would not start: an RTK
  // job without its files, say) is counted as ended without results, so
  // the run's results step still comes.
  void ChildEnded(IEngineSession* child, bool committed, bool failed) override;

 private:
  HRESULT MakeRunFolder();
  // One export session per file group of the job; the answer of the last
  // request (S_OK without groups), S_FALSE without the export filter.
  HRESULT InsertExportSessions(bool& filter_found);
  // Makes a result-producing session and counts it among the awaited
  // results; one that cannot be made is logged and left out.
  void InsertMade(const char* what, const std::function<HRESULT(IEngineSession**)>& make);
  void OpenRunContext();
  void OpenLog(IUnknown* environment, ILogStream* log);
  // The occupations that need reference data before the run, or null.
  HRESULT CollectWantedOccupations(TComPropertyObjectSet* wanted);
  HRESULT SetUpAndStart();

  std::vector<YString> parameter_warnings_;
  ComPtr<IPropertyObject> options_;
  TProcessingOptions* options_typed_ = nullptr;
  ComPtr<IPropertyObject> project_;
  TComLogStream log_;
  ComPtr<IUnknown> environment_;
  ComPtr<IObjectFilter> filter_;
  uint32_t flags_ = 0;
  YString run_folder_;
  TProcJob job_;
  std::shared_ptr<TOccupIndex> index_;  // the engine's, shared
  TEngineModes modes_;
  POExecutionContext context_;
  TProcessingUndoAction* undo_action_ = nullptr;  // the run's reference
  int32_t awaited_ = 0;
  int32_t committed_ = 0;
  int32_t ended_without_results_ = 0;
  // The awaited sessions not ended yet, with what the log calls them.
  std::vector<std::pair<IEngineSession*, YString>> pending_results_;
  bool progress_from_children_ = false;
  bool whole_project_ = true;
  bool import_started_ = false;
  bool set_up_ = false;
  std::optional<HRESULT> results_written_;  // the final results step's answer
};
