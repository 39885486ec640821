// The processing session run by the host over a small run of its own: the
// sample pair 0759 -> 3040 imported, its job prepared and its raw data
// exported as a run does, then the static session solved by the real
// rnx2rtkp; a core that cannot start still commits and takes the results
// step; a stop ends the tool and reverts.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "platform/framework/commands/file_filters.h"
#include "platform/framework/stored_value.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/filters/host_filter_classes.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/proccore/proccore.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/prompt_script.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/tests/direct_tool.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/engine/options/processing_options.h"
#include "processing/engine/session/processing_engine_session.h"
#include "processing/engine/tasks/task_text.h"
#include "processing/results/agents/vector_creator.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
// Not an answer any session gives: the run has not ended yet.
constexpr HRESULT kNotEnded = MakeHResult(0x8000FFFEu);

// The run a session reaches: the job, the run folder and the context the
// test made; it counts the commits and results steps it hears of.
class FakeRun : public TProcessingRun {
 public:
  FakeRun(SampleProject& job, IPropertyObject* options, const YString& folder)
      : job_(job), options_(options), folder_(folder) {
    context_.Init("Process", job.env.Get(), false);
    log_ = TComLogStream(job.log.Get(), "Run", 0);
  }
  IUnknown* RunUnknown() override { return job_.project.Get(); }
  IPropertyObject* Project() const override { return job_.project.Get(); }
  IPropertyObject* Options() const override { return options_; }
  const YString& RunFolder() const override { return folder_; }
  TProcJob& Job() override { return proc_job; }
  TEngineModes EngineModes() const override { return {}; }
  POExecutionContext& Context() override { return context_; }
  TProcessingUndoAction* UndoAction() const override { return nullptr; }
  const TComLogStream& Log() const override { return log_; }
  IUnknown* Environment() const override { return job_.env.Get(); }
  void CountCommit(bool rtk) override { commits += rtk ? 100 : 1; }
  HRESULT ResultsStep() override {
    ++steps;
    return S_OK;
  }

  TProcJob proc_job;
  int commits = 0;
  int steps = 0;

 private:
  SampleProject& job_;
  IPropertyObject* options_;
  YString folder_;
  POExecutionContext context_;
  TComLogStream log_;
};

class ProcessingSessionTest : public ::testing::Test {
 protected:
  ProcessingSessionTest() {
    EXPECT_TRUE(RegisterControlWindowClass());
    EXPECT_EQ(CreateProcessingOptions(&options_), S_OK);
    std::string pattern = (fs::temp_directory_path() / "SOL_XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    kvui::ResetPromptScript();
  }
  ~ProcessingSessionTest() override {
    unsetenv("KV_RNX2RTKP");
    unsetenv("KV_FAKE_TOOL_STATE");
    kvui::ResetPromptScript();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  YString Folder() const { return folder_.string() + "/"; }

  // The sample pair imported with the vector creator watching, the job of
  // a whole-project run prepared and each file group exported.
  void PrepareSamplePair(FakeRun& run) {
    auto* creator = new CComObject<TVectorCreator>();
    ComPtr<IEnvironmentAgent> agent(static_cast<IEnvironmentAgent*>(creator));
    ASSERT_EQ(creator->Init(job_.project.Get(), options_.Get(), job_.env.Get(), index_.get()), S_OK);
    ASSERT_EQ(job_.Register(agent.Get()), S_OK);
    ASSERT_TRUE(job_.Import({"07590920.05o", "30400920.05o"}));

    TJobRunInputs inputs;
    inputs.project = job_.project.Get();
    inputs.index = index_.get();
    inputs.log = run.Log();
    inputs.run_folder = Folder();
    ASSERT_EQ(run.proc_job.PrepareProcessingJob(inputs), S_OK);
    run.proc_job.DistributeByMode(TEngineModes{});
    ASSERT_EQ(run.proc_job.static_list.size(), 1u);
    for (const auto& [group, file] : run.proc_job.files) Export(group, file.id);
  }
  void Export(IPropertyObjectSet* group, int32_t id) {
    ComPtr<IUnknown> found;
    ASSERT_EQ(KVCoFindObject(job_.env.Get(), CLSID_HostRawDataExport, &found), S_OK);
    auto filter = found.As<IExportFilter>();
    ComPtr<IPropertyObject> options;
    ASSERT_EQ(KVCoGetNewObj(CLSID_HostRawExportOptions, job_.env.Get(), &options), S_OK);
    options->set_Value(4, TStoredBinValue::Text(ExportFileName(Folder(), id)), 0, 0, nullptr);
    options->set_Value(45, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr);
    ComPtr<IPropertyObjectSet> source;
    KVCoCreatePropertyObjectSet(nullptr, &source);
    source->insert(job_.project.Get(), 0, nullptr, -1);
    ComPtr<IObjectFilter> passes;
    ASSERT_EQ(KVCoCreateCommonObjectFilter(&passes, group, true, true, false, nullptr), S_OK);
    ComPtr<IEngineSession> session;
    ASSERT_EQ(filter->CreateExportSession(options.Get(), source.Get(), passes.Get(), job_.env.Get(), 0, nullptr,
                                          &session),
              S_OK);
    HRESULT done = kNotEnded;
    ASSERT_EQ(Runner().Run(session.Get(), job_.env.Get(), job_.log.Get(), "Export", [&](HRESULT r) { done = r; }),
              S_OK);
    ASSERT_TRUE(kvui::PumpUntil([&] { return done != kNotEnded; }, 60000));
    ASSERT_EQ(done, S_OK);
  }
  TSessionRunner& Runner() { return THostEnvironment::From(job_.env.Get())->Runner(); }

  // Hands the session to the host and waits for its end; `while_running`
  // is asked on each pump and may end it early.
  HRESULT RunSession(IEngineSession* session, std::function<void()> while_running = nullptr) {
    HRESULT done = kNotEnded;
    const HRESULT started = Runner().Run(session, job_.env.Get(), job_.log.Get(), "Processing",
                                         [&](HRESULT r) { done = r; });
    if (started != S_OK) return started;
    kvui::PumpUntil(
        [&] {
          if (done == kNotEnded && while_running) while_running();
          return done != kNotEnded;
        },
        120000);
    return done;
  }
  bool Logged(const char* text) const {
    for (const YString& line : job_.LogTexts())
      if (line == text) return true;
    return false;
  }
  SampleProject job_;
  // Shared with the agent, which the job's environment may keep longer.
  std::shared_ptr<TOccupIndex> index_ = TOccupIndex::Create();
  ComPtr<IPropertyObject> options_;
  fs::path folder_;
};

double DoubleAt(IPropertyObject* o, int32_t id) {
  double d = 0;
  return o->get_Value_raw(id, &d, 0) == S_OK ? d : -999999;
}

std::string Listing(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
  return names;
}

TEST_F(ProcessingSessionTest, TheStaticVectorOfTheSamplePairIsSolvedFixedByTheRealTool) {
  if (kvproccore::FindTool().empty()) FAIL() << "rnx2rtkp (Debian package rtklib) must be on PATH";
  FakeRun run(job_, options_.Get(), Folder());
  PrepareSamplePair(run);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateProcessingEngineSession(&run, kSessionStatic, &session), S_OK);
  EXPECT_EQ(RunSession(session.Get()), S_OK);
  run.Context().Release(true, false);

  EXPECT_EQ(run.commits, 1);
  EXPECT_EQ(run.steps, 1);
  EXPECT_TRUE(Logged("Run Static processing..."));
  EXPECT_TRUE(fs::exists(folder_ / "static.ini"));
  EXPECT_TRUE(fs::exists(folder_ / "res_static.rxd"));
  IPropertyObject* observation = run.proc_job.static_list[0]->observation.get();
  // The tool's static solution of the pair (0759 -> 3040).
  EXPECT_NEAR(DoubleAt(observation, 19), -2022.770, 0.005);
  EXPECT_NEAR(DoubleAt(observation, 20), 468.628, 0.005);
  EXPECT_NEAR(DoubleAt(observation, 21), -2610.290, 0.005);
  uint16_t status = 0;
  observation->get_Value_raw(60, &status, 0);
  EXPECT_EQ(status, 12) << "fixed";
  const auto direct = RunToolAsTheCoreDid(folder_);
  ASSERT_TRUE(direct.has_value()) << "the core keeps the unit's command line and configuration: "
                                  << Listing(folder_);
  EXPECT_EQ(direct->quality, 1) << "the tool's own answer is fixed";
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(DoubleAt(observation, 19 + k), direct->delta[k], 0.001) << k;
  uint8_t percent = 0;
  EXPECT_EQ(session->GetProgressState(&percent), S_OK);
  EXPECT_EQ(percent, 100);
}

TEST_F(ProcessingSessionTest, AStopEndsTheToolAndRevertsWithoutCommitting) {
  FakeRun run(job_, options_.Get(), Folder());
  PrepareSamplePair(run);
  const fs::path state = folder_ / "tool-state";
  fs::create_directories(state);
  setenv("KV_FAKE_TOOL_STATE", state.c_str(), 1);
  setenv("KV_RNX2RTKP", (fs::path(KV_FAKE_TOOLS_DIR) / "hang.sh").c_str(), 1);
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateProcessingEngineSession(&run, kSessionStatic, &session), S_OK);
  // The stand-in notes its process id in a file it makes first and writes
  // after: the stop comes once the id is there to read.
  const auto noted_pid = [&] {
    std::ifstream pids(state / "pids");
    pid_t pid = 0;
    pids >> pid;
    return pid;
  };
  bool cancelled = false;
  const HRESULT ended = RunSession(session.Get(), [&] {
    if (!cancelled && noted_pid() != 0) {
      cancelled = true;
      Runner().Cancel(session.Get());
    }
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(ended, E_ABORT);
  EXPECT_EQ(run.commits, 0);
  EXPECT_EQ(run.steps, 0);
  EXPECT_TRUE(run.Context().IsReleased()) << "a revert lets go of the run's context";
  const pid_t pid = noted_pid();
  ASSERT_NE(pid, 0);
  const auto give_up = std::chrono::steady_clock::now() + 2s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(pid, 0), 0) << "the tool still runs";
}

TEST_F(ProcessingSessionTest, EachKindLogsItsStartWritesItsTaskAndCommitsEvenWhenTheCoreCannotStart) {
  struct Case {
    int32_t kind;
    const char* log;
    const char* task;
  };
  for (const Case& c : {Case{kSessionStatic, "Run Static processing...", "static.ini"},
                        Case{kSessionStopGo, "Run Stop&Go processing...", "stop_go.ini"},
                        Case{kSessionKinematic, "Run Kinematic processing...", "kinematic.ini"}}) {
    SCOPED_TRACE(c.kind);
    kvui::ResetPromptScript();
    setenv("KV_RNX2RTKP", (folder_ / "no-such-tool").c_str(), 1);
    FakeRun run(job_, options_.Get(), Folder());
    ComPtr<IEngineSession> session;
    ASSERT_EQ(CreateProcessingEngineSession(&run, c.kind, &session), S_OK);
    EXPECT_EQ(RunSession(session.Get()), S_FALSE) << "no result file to read";
    EXPECT_TRUE(Logged(c.log));
    EXPECT_TRUE(fs::exists(folder_ / c.task));
    EXPECT_EQ(run.commits, 1);
    EXPECT_EQ(run.steps, 1);
    const auto prompts = kvui::PromptTranscript();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "RunProcess failed");
  }
  IEngineSession* none = nullptr;
  EXPECT_EQ(CreateProcessingEngineSession(nullptr, kSessionStatic, &none), E_INVALIDARG);
}

}  // namespace
}  // namespace kvprocessing::testing
