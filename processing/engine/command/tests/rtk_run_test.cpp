// The processing command in an RTK mode on the sample pair, from the
// user's side, when its RTK session gets nothing from the engine: a run
// folder too long for the engine's parameters, and an engine that hangs
// (the real rtk.eng waiting on a stand-in rnx2rtkp that never ends),
// left alone or stopped. Each run must end, say why the RTK job gave
// nothing, and still write its results: the vector marked unprocessed and
// the summary of the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/propobj/property_access.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/dispatcher.h"
#include "processing/engine/command/processing_engine.h"
#include "processing/engine/command/tests/command_run.h"
#include "processing/engine/core/tests/sample_project.h"
#include "processing/engine/rtk/rtk_engine_session.h"

namespace kvprocessing::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int32_t kPropSatSystem = 9, kPropStaticEngine = 13, kPropStatus = 60;
constexpr uint8_t kRtkFixed = 11, kGpsOnly = 1;
constexpr HRESULT kNotEnded = MakeHResult(0x8000FFFEu);

bool AnyLineHas(const SampleProject& job, const std::string& part) {
  for (const YString& line : job.LogTexts())
    if (line.find(part) != YString::npos) return true;
  return false;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class RtkRun : public ::testing::Test {
 protected:
  RtkRun() {
    EXPECT_EQ(TProcessingEngine::CreateInstance(nullptr, IID_OF(IPropertyObjectCommand), command_.AsVoidOut()), S_OK);
    EXPECT_EQ(command_->NotifyEnvironment(job_.env.Get(), 0), S_OK);
    const auto options = command_.As<IPropertyObject>();
    options->set_Value(kPropStaticEngine, TStoredBinValue::Of(kBinUnsigned, kRtkFixed), 0, 0, nullptr);
    options->set_Value(kPropSatSystem, TStoredBinValue::Of(kBinUnsigned, kGpsOnly), 0, 0, nullptr);
    fs::create_directories(folder_);
  }
  ~RtkRun() override {
    kvshell::SetTempFolder("");
    SetAppDir("");
    SetRTKEngineLimits(TRTKEngineLimits{});
    unsetenv("KV_RNX2RTKP");
    unsetenv("KV_FAKE_TOOL_STATE");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // The real rtk.eng, with a stand-in rnx2rtkp that never ends.
  void UseHangingEngine(TRTKEngineLimits limits) {
    SetAppDir(KV_BUILD_APP_DIR "/");
    setenv("KV_RNX2RTKP", KV_FAKE_TOOLS_DIR "/hang.sh", 1);
    setenv("KV_FAKE_TOOL_STATE", folder_.c_str(), 1);
    SetRTKEngineLimits(limits);
  }
  // The process id the stand-in noted, or 0 before it started.
  pid_t ToolPid() const {
    std::ifstream in(folder_ / "pids");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

  uint16_t VectorStatus() const {
    ComPtr<IPropertyObjectSet> members;
    job_.project->get_Members(kPropOwner, &CLSID_HostStaticVector, &members);
    ComPtr<IPropertyObject> vector;
    if (members && members->count() > 0) members->get_at(0, &vector);
    return vector ? GetPropertyUShort(vector.Get(), kPropStatus) : 0;
  }

  // What every run whose RTK job gave nothing must show.
  void ExpectResultsWithoutTheRtkJob() const {
    EXPECT_EQ(LoggedWithKind(job_, "The RTK session of the run gave no results", 4), 1);
    EXPECT_EQ(LoggedWithKind(job_, "Can not process any of 1 vectors", 4), 1) << "the run's summary";
    EXPECT_EQ(LoggedWithKind(job_, "Can not process any of 1 vectors", 50), 1);
    EXPECT_EQ(VectorStatus() & 0xF0, 0xF0) << "the vector is marked unprocessed";
  }
  SampleProject job_;
  ComPtr<IPropertyObjectCommand> command_;
  fs::path folder_ = fs::temp_directory_path() / ("kv-rtk-run-" + std::to_string(::getpid()));
};

// The run folder's name does not fit the parameter block's 260-byte path
// fields together with the base file's name, so the session will not start.
TEST_F(RtkRun, APreparationThatFailsEndsTheRunWithItsResultsAndSaysWhy) {
  ASSERT_TRUE(job_.Import({"07590920.05o", "30400920.05o"}));
  std::string deep = folder_.string() + "/";
  deep += std::string(245 - deep.size(), 'd');
  fs::create_directories(deep);
  kvshell::SetTempFolder(deep);

  ASSERT_EQ(RunProcessingCommand(command_.Get(), job_), S_OK);
  EXPECT_TRUE(AnyLineHas(job_, "is too long for the RTK engine's parameters")) << "the session says why";
  ExpectResultsWithoutTheRtkJob();
}

TEST_F(RtkRun, AnEngineSilentForItsLimitIsEndedAndTheRunEndsWithItsResults) {
  ASSERT_TRUE(job_.Import({"07590920.05o", "30400920.05o"}));
  // Long enough for the engine to start its tool on a loaded machine.
  UseHangingEngine({.silence = 3s, .after_stop = 500ms});

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProcessingCommand(command_.Get(), job_), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the stand-in would run for 60 s";
  EXPECT_EQ(LoggedWithKind(job_,
                           "rtk.eng sent no epoch for 3 s and has not ended: taken as hung, its process group was "
                           "ended",
                           4),
            1);
  const pid_t tool = ToolPid();
  ASSERT_NE(tool, 0) << "the engine started its tool";
  EXPECT_FALSE(Alive(tool)) << "the engine's tool went with it";
  EXPECT_EQ(LoggedWithKind(job_, "Can not process any of 1 vectors", 50), 1);
  EXPECT_EQ(VectorStatus() & 0xF0, 0xF0);
}

TEST_F(RtkRun, AStoppedRunEndsAnEngineThatStaysSilentAfterTheStop) {
  ASSERT_TRUE(job_.Import({"07590920.05o", "30400920.05o"}));
  UseHangingEngine({.silence = 120s, .after_stop = 500ms});

  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  selection.insert(job_.project.Get(), false);
  ComPtr<IEngineSession> run;
  ASSERT_EQ(command_.As<IEngine>()->CreateEngineSession(selection.get(), job_.env.Get(), 0, &run), S_OK);
  TSessionRunner& runner = THostEnvironment::From(job_.env.Get())->Runner();
  HRESULT done = kNotEnded;
  ASSERT_EQ(runner.Run(run.Get(), job_.env.Get(), job_.log.Get(), "Processing", [&](HRESULT r) { done = r; }), S_OK);
  ASSERT_TRUE(kvui::PumpUntil([&] { return ToolPid() != 0; }, 60000)) << "the engine starts its tool";

  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.Cancel(run.Get()), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 20s) << "the stand-in would run for 60 s";
  EXPECT_EQ(done, E_ABORT);
  EXPECT_EQ(LoggedWithKind(job_, "rtk.eng sent nothing for 0.5 s after the stop: its process group was ended", 4), 1);
  EXPECT_FALSE(Alive(ToolPid())) << "the engine's tool went with it";
}

}  // namespace
}  // namespace kvprocessing::testing
