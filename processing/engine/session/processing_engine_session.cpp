#include "processing/engine/session/processing_engine_session.h"

#include <new>

#include "framework/parser/parser_log.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "processing/engine/core/core_strings.h"
#include "processing/engine/options/option_ids.h"
#include "processing/engine/results/processing_result_reader.h"
#include "processing/engine/tasks/task_writer.h"
#include "processing/results/events/event_positions.h"

namespace {

// "Run Static processing...", "Run Stop&Go processing...", "Run Kinematic
// processing...".
constexpr uint32_t kRunStatic = 144;
constexpr uint32_t kRunStopGo = 145;
constexpr uint32_t kRunKinematic = 146;

// The result reader of one commit; the positions of a fan's event epochs
// are the run's to compute.
class TSessionResultReader final : public TProcessingResultReader {
 public:
  TSessionResultReader(TResultReaderInputs inputs, TProcessingRun* run)
      : TProcessingResultReader(std::move(inputs)), run_(run) {}

 protected:
  void ComputeEventPositions(TProcFan& fan) override { ::ComputeEventPositions(fan, run_); }

 private:
  TProcessingRun* run_;
};

}  // namespace

HRESULT TProcessingEngineSession::InternalQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_OF(IEngineSession)) {
    *ppv = static_cast<IEngineSession*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

void TProcessingEngineSession::Init(TProcessingRun* run, int32_t kind) {
  run_ = run;
  kind_ = kind;
  SetProgress(0);
  SetCurrentState(kSessionWorking);
}

void TProcessingEngineSession::Stop() {
  IEngineSessionImplBase::Stop();
  wake_.Wake();
}

HRESULT TProcessingEngineSession::PrepareSession() {
  if (run_ == nullptr) return E_UNEXPECTED;
  TProcJob& job = run_->Job();
  switch (kind_) {
    case kSessionStatic:
      LogStream().Message(LoadModuleString(kRunStatic), kLogInfo);
      vectors_ = &job.static_list;
      fans_ = nullptr;
      break;
    case kSessionStopGo:
      LogStream().Message(LoadModuleString(kRunStopGo), kLogInfo);
      vectors_ = &job.stop_go_vector_list;
      fans_ = &job.stop_go_fan_list;
      break;
    case kSessionKinematic:
      LogStream().Message(LoadModuleString(kRunKinematic), kLogInfo);
      vectors_ = nullptr;
      fans_ = &job.kinematic_fan_list;
      break;
    default:
      return E_INVALIDARG;
  }
  const TTaskSettings settings = TaskSettingsOf(run_->Project(), run_->Options(), run_->RunFolder());
  return WriteTaskFile(job, settings, kind_, LogStream(), &task_text_);
}

HRESULT TProcessingEngineSession::Execute() {
  // The run stays while its session works, whatever the host lets go of.
  ComPtr<IUnknown> run_alive(run_ != nullptr ? run_->RunUnknown() : nullptr);
  return kvprocessing::ExecuteCoreSession(*this, wake_, task_text_, "Processing",
                                          LoadModuleString(core_strings::kPostProcessing));
}

HRESULT TProcessingEngineSession::Commit() {
  if (run_ == nullptr) return S_FALSE;
  TResultReaderInputs inputs;
  inputs.job = &run_->Job();
  inputs.vectors = vectors_;
  inputs.fans = fans_;
  inputs.context = &run_->Context();
  inputs.undo = run_->UndoAction();
  inputs.log = LogStream();
  inputs.save_residuals = GetPropertyByte(run_->Options(), kvprocessing::kOptSaveResidiuls) != 0;
  TSessionResultReader reader(std::move(inputs), run_);
  TParserLog parser_log;
  parser_log = LogStream();
  const int32_t read = reader.ReadResults(run_->RunFolder(), kind_, &parser_log);
  run_->CountCommit(false);
  run_->ResultsStep();
  return read == 0 ? S_OK : S_FALSE;
}

HRESULT TProcessingEngineSession::Revert() {
  // Reverting the run: what its context holds is undone.
  if (run_ != nullptr) run_->Context().Release(false, false);
  return S_OK;
}

HRESULT CreateProcessingEngineSession(TProcessingRun* run, int32_t kind, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (run == nullptr) return E_INVALIDARG;
  if (kind != kSessionStatic && kind != kSessionStopGo && kind != kSessionKinematic) return E_INVALIDARG;
  auto* session = new (std::nothrow) CComObject<TProcessingEngineSession>();
  if (session == nullptr) return E_OUTOFMEMORY;
  session->AddRef();
  session->Init(run, kind);
  *out = session;
  return S_OK;
}
