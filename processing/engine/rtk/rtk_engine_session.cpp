#include "processing/engine/rtk/rtk_engine_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "framework/strings/module_string.h"
#include "framework/thread/engine_session_base.h"
#include "platform/framework/com_object.h"
#include "platform/objcore/app_folders.h"
#include "platform/proccore/rtk_current_file.h"
#include "platform/proccore/rtk_epoch_message.h"
#include "platform/process/child_process.h"
#include "platform/process/datagram_channel.h"
#include "processing/engine/core/engine_turn.h"
#include "processing/engine/results/log_line.h"
#include "processing/engine/rtk/rtk_epoch_router.h"
#include "processing/engine/rtk/rtk_parameter_block.h"
#include "processing/engine/rtk/rtk_results.h"
#include "processing/engine/rtk/rtk_strings.h"

namespace {

using namespace std::chrono_literals;

// Messages longer than a record are read whole and thrown away.
constexpr size_t kRecordSize = kv::rtkeng::kEpochMessageSize;
// How long the worker sleeps while no message waits and the engine runs.
constexpr auto kPollInterval = 10ms;

// How long the engine has been silent, against the limits: without an
// epoch since its start or its last message, and since the run was
// stopped (a stop alone leaves the engine running: its epochs are the
// run's results).
class TEngineWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TEngineWatch(const TRTKEngineLimits& limits) : limits_(limits), heard_(Clock::now()) {}

  void Heard() { heard_ = Clock::now(); }
  // Empty while the engine may go on; else the log line that ends it.
  YString Overdue(bool stop_requested) {
    const Clock::time_point now = Clock::now();
    if (stop_requested && !stopped_) stopped_ = now;
    if (stopped_) {
      if (now - std::max(*stopped_, heard_) < limits_.after_stop) return {};
      return "rtk.eng sent nothing for " + Seconds(limits_.after_stop) +
             " s after the stop: its process group was ended";
    }
    if (now - heard_ < limits_.silence) return {};
    return "rtk.eng sent no epoch for " + Seconds(limits_.silence) +
           " s and has not ended: taken as hung, its process group was ended";
  }

 private:
  static YString Seconds(std::chrono::milliseconds span) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(span.count()) / 1000.0);
    return text;
  }

  TRTKEngineLimits limits_;
  Clock::time_point heard_;
  std::optional<Clock::time_point> stopped_;
};

class TRTKEngineSession : public TComObjectRoot, public IEngineSessionImplBase {
 public:
  ~TRTKEngineSession() override { StopAndJoin(); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IEngineSession>(this, iid, ppv);
  }

  void Init(TProcessingRun* run, int32_t job_index) {
    run_ = run;
    project_ = run->Project();
    job_index_ = job_index;
    job_ = &run->Job().rtk_jobs.Jobs()[static_cast<size_t>(job_index)];
    SetProgress(0);
    SetCurrentState(kSessionWorking);
  }

 protected:
  HRESULT PrepareSession() override {
    TRTKBlockInputs in;
    in.run_folder = run_->RunFolder();
    in.job = &run_->Job();
    in.modes = run_->EngineModes();
    in.options = ReadJobOptions(run_->Options());
    kv::rtkeng::CurrentBlock block;
    YString error;
    if (!FillRTKParameterBlock(in, *job_, &block, &error)) {
      Log().Message(error, kLogError);
      return S_FALSE;
    }
    const YString file = in.run_folder + kv::rtkeng::kCurrentFileName;
    if (!kv::rtkeng::WriteCurrentFile(file, block, &error)) {
      Log().Message(error, kLogError);
      return S_FALSE;
    }
    Log().Message(
        FormatLogLine(LoadModuleString(rtk_strings::kRunRtk),
                      {int64_t{job_index_} + 1, LoadModuleString(rtk_strings::kFirstSolutionModeName +
                                                                 static_cast<uint32_t>(job_->solution_mode))}),
        kLogInfo);
    // Read here, on the host's thread: the worker touches no project object.
    router_ = std::make_unique<TRTKEpochRouter>(run_->Job(), *job_);
    return S_OK;
  }

  HRESULT Execute() override {
    const ComPtr<IUnknown> hold_run(run_->RunUnknown());
    kvprocessing::TEngineTurn turn([this] { return ShouldTerminated(); },
                                   [this] { SetStatusText(kvprocessing::WaitingForTurnText()); },
                                   [this](int32_t percent) { SetProgress(percent); });
    if (!turn.Held()) return S_FALSE;
    SetStatusText(LoadModuleString(rtk_strings::kPostProcessing));
    RunEngine();
    SetProgress(100);
    return S_OK;
  }

  HRESULT Commit() override {
    run_->CountCommit(true);
    POExecutionContext& context = run_->Context();
    context.Open(true);
    if (router_) WriteRTKRayEpochs(router_->RayWrites(), &context);
    TRTKCommitInputs in;
    in.job = &run_->Job();
    in.rtk_job = job_;
    in.context = &context;
    in.run = run_;
    CommitRTKResults(in);
    context.Close();
    run_->ResultsStep();
    return S_OK;
  }

  HRESULT Revert() override {
    run_->Context().Release(false, false);
    return S_OK;
  }

 private:
  const TComLogStream& Log() const { return LogStream() ? LogStream() : run_->Log(); }

  // Starts the engine and reads its messages until it has ended and the
  // channel is empty. A stop request does not end the engine: its epochs
  // are the run's results.
  void RunEngine() {
    const YString& folder = run_->RunFolder();
    const YString id = RTKRunId(folder);
    kv::process::DatagramChannel channel;
    std::string error;
    if (!channel.Bind(folder + "Shell" + id, &error)) {
      Log().Message(error, kLogError);
      return;
    }
    kv::process::SpawnOptions options;
    options.argv = {GetAppDir() + "rtk.eng", "A", "N" + id};
    options.current_folder = folder;
    kv::process::ChildProcess engine;
    if (!engine.Start(options, &error)) {
      Log().Message(error, kLogError);
      return;
    }

    router_->StartReading();
    const int64_t expected = job_->expected_epochs;
    int64_t count = 0;
    bool running = true;
    bool ended_here = false;
    std::array<uint8_t, kRecordSize> record{};
    TEngineWatch watch(RTKEngineLimits());
    for (;;) {
      if (channel.NextMessageSize() == 0) {
        if (!running) break;
        if (engine.HasExited()) {
          running = false;
        } else if (const YString why = watch.Overdue(ShouldTerminated()); !why.empty()) {
          // A hung engine would hold the worker, and the module's engine
          // turn every later session waits for, for ever.
          engine.Terminate();
          Log().Message(why, kLogError);
          running = false;
          ended_here = true;
        } else {
          channel.WaitForMessage(kPollInterval);
        }
        continue;
      }
      watch.Heard();
      // Zeroed before each read: a short message leaves no bytes of the
      // one before.
      record.fill(0);
      const auto read = channel.Read(record.data(), record.size());
      if (read.status == kv::process::DatagramChannel::ReadResult::kRead) {
        TRTKEpoch epoch;
        if (ReadRTKEpoch(std::span<const uint8_t>(record.data(), read.size), &epoch) == TRTKMessageKind::kEpoch) {
          router_->AddEpochSolution(epoch);
        }
      }
      // No upper limit here: the progress query clamps to 100.
      if (expected != 0) kvprocessing::SetModuleProgress(static_cast<int32_t>(count * 99 / expected));
      ++count;
    }
    if (!ended_here && engine.exit_code() != 0) {
      Log().Message("rtk.eng ended with exit code " + std::to_string(engine.exit_code()) +
                        (engine.term_signal() != 0 ? " (signal " + std::to_string(engine.term_signal()) + ")" : "") +
                        "; its reasons are in " + folder + "rtk.log",
                    kLogError);
    }
  }

  TProcessingRun* run_ = nullptr;
  ComPtr<IPropertyObject> project_;
  int32_t job_index_ = 0;
  TRTKJob* job_ = nullptr;
  std::unique_ptr<TRTKEpochRouter> router_;
};

}  // namespace

namespace {
std::mutex g_limits_mutex;
TRTKEngineLimits g_limits;
}  // namespace

TRTKEngineLimits RTKEngineLimits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

void SetRTKEngineLimits(const TRTKEngineLimits& limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

YString RTKRunId(const YString& run_folder) {
  if (run_folder.size() < 9) return {};
  return run_folder.substr(run_folder.size() - 9, 4);
}

HRESULT CreateRTKEngineSession(TProcessingRun* run, int32_t job_index, IEngineSession** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (run == nullptr) return E_POINTER;
  if (job_index < 0 || static_cast<size_t>(job_index) >= run->Job().rtk_jobs.size()) return E_INVALIDARG;
  TComObject<TRTKEngineSession>* session = nullptr;
  const HRESULT hr = TComObject<TRTKEngineSession>::Create(&session);
  if (FAILED(hr)) return hr;
  session->Init(run, job_index);
  *out = session;
  return S_OK;
}
