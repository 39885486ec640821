// How the RTK session lives with its engine program, shown with a scripted
// engine in its place: messages that come after the engine has ended are
// still read, only whole messages count, a failing engine is logged, and a
// session waiting for another outside engine says so and answers a stop at
// once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>

#include "platform/com/memory.h"
#include "platform/geo/geo_calc.h"
#include "platform/objcore/app_folders.h"
#include "processing/engine/core/engine_turn.h"
#include "processing/engine/rtk/rtk_engine_session.h"
#include "processing/engine/rtk/rtk_parameter_block.h"
#include "processing/engine/rtk/tests/rtk_test_fixture.h"

namespace {

using namespace rtk_test;

using namespace std::chrono_literals;

YString StatusText(IEngineSession* session) {
  BSTR text = nullptr;
  if (session->GetStatusText(&text) != S_OK || text == nullptr) return {};
  const YString utf8 = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

class RtkScriptedEngine : public RtkTest {
 protected:
  // rtk.eng in an application folder of its own: the scripted engine with
  // these lines ("seconds fixed size" or "exit CODE").
  void UseScriptedEngine(const std::vector<std::string>& lines) {
    const std::string app = parent_folder_ + "/app/";
    ASSERT_EQ(::mkdir(app.c_str(), 0700), 0);
    std::ofstream(app + "rtk.eng") << "#!/bin/sh\nexec /usr/bin/python3 '" KV_RTK_FAKE_ENGINE "' \"$@\"\n";
    ASSERT_EQ(::chmod((app + "rtk.eng").c_str(), 0755), 0);
    SetAppDir(app);
    std::ofstream script(run_folder_ + "fake-engine.txt");
    for (const std::string& line : lines) script << line << "\n";
  }
};

TEST_F(RtkScriptedEngine, MessagesAfterTheEngineEndedAreReadOnlyWholeOnesCountAndAFailureIsLogged) {
  StaticPair(kHeader0759, kHeader3040);
  MakeRun();
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) lines.push_back(std::to_string(30 * i) + " 1 240");
  lines.push_back("300 0 241");  // longer than a record: dropped
  lines.push_back("330 0 183");  // ends before the base position: dropped
  lines.push_back("exit 3");
  UseScriptedEngine(lines);
  ASSERT_EQ(RunSession(), S_OK);

  const TRTKJob& job = run_->Job().rtk_jobs.Jobs()[0];
  EXPECT_EQ(job.intervals[0].fixed_epochs, 10);
  EXPECT_EQ(job.intervals[0].float_epochs, 0);
  EXPECT_EQ(StatusAt(vector_.Get()), 12);
  const auto lines_logged = Lines();
  EXPECT_TRUE(std::any_of(lines_logged.begin(), lines_logged.end(),
                          [](const auto& l) { return l.first == 4 && l.second.find("exit code 3") != YString::npos; }));
  EXPECT_EQ(run_->rtk_commits, 1);
}

TEST_F(RtkScriptedEngine, ASessionWaitingForAnotherEngineSaysSoAndAnswersAStopAtOnce) {
  StaticPair(kHeader0759, kHeader3040);
  MakeRun();
  UseScriptedEngine({"0 1 240", "exit 0"});
  std::optional<kvprocessing::TEngineTurn> other(std::in_place, nullptr, nullptr, [](int32_t) {});
  ASSERT_TRUE(other->Held());

  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateRTKEngineSession(run_.get(), 0, &session), S_OK);
  ASSERT_EQ(session->StartSession(env.Get(), log_.Get()), S_OK);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (StatusText(session.Get()).find("Waiting") == YString::npos && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_NE(StatusText(session.Get()).find("Waiting"), YString::npos) << StatusText(session.Get());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(session->EndSession(0), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
  EXPECT_EQ(session->IsFinished(), S_OK);
  EXPECT_EQ(run_->rtk_commits, 0);
  other.reset();
  EXPECT_FALSE(kvprocessing::HasModuleProgressTarget()) << "nobody's progress is written any more";
}

// The worker only gathers: the kinematic epochs reach their observations in
// Commit, on the host's thread, and not while the engine runs.
TEST_F(RtkScriptedEngine, KinematicEpochsAreWrittenOnCommitNotByTheWorker) {
  KinematicFixture({TGPSTimeNS(kSampleDay, 0), TGPSTimeNS(kSampleDay + 30, 0)});
  MakeRun();
  UseScriptedEngine({"0 1 240", "30 0 240", "exit 0"});
  ComPtr<IEngineSession> session;
  ASSERT_EQ(CreateRTKEngineSession(run_.get(), 0, &session), S_OK);
  ASSERT_EQ(session->StartSession(env.Get(), log_.Get()), S_OK);
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (session->IsFinished() != S_OK && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(session->IsFinished(), S_OK);
  const TProcFan& fan = run_->Job().kinematic_fans.begin()->second;
  EXPECT_TRUE(fan.rays.begin()->second.solved) << "the worker has placed the epoch";
  EXPECT_TRUE(IsEmpty(rays_[0].Get(), 19)) << "but written nothing";
  EXPECT_EQ(StatusAt(rays_[0].Get()), 0);

  EXPECT_EQ(session->EndSession(1), S_OK);
  EXPECT_NEAR(DoubleAt(rays_[0].Get(), 19), -2022.77, 1e-9);
  EXPECT_EQ(StatusAt(rays_[0].Get()), 12);
  EXPECT_EQ(StatusAt(rays_[1].Get()), 4);
}

// The channel's socket path holds 107 bytes; a run folder too deep for it
// (but within the block's 259) ends the engine run with a line saying why,
// and the session commits with nothing processed.
TEST_F(RtkScriptedEngine, ARunFolderTooDeepForTheChannelIsLoggedAndTheSessionCommits) {
  const std::string deep = parent_folder_ + "/" + std::string(100, 'd');
  ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  run_folder_ = deep + "/SOL1A2F.tmp/";
  ASSERT_EQ(::mkdir(run_folder_.c_str(), 0700), 0);
  StaticPair(kHeader0759, kHeader3040);
  MakeRun();
  UseScriptedEngine({"0 1 240", "exit 0"});
  ASSERT_EQ(RunSession(), S_OK);
  const auto lines = Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.first == 4 && l.second.find("socket path") != YString::npos;
  }));
  EXPECT_EQ(run_->rtk_commits, 1);
  EXPECT_EQ(StatusAt(vector_.Get()) & 0xF0, 0xF0) << "nothing processed";
}

TEST(RtkRunId, IsTheFourDigitsBeforeTheRunFoldersExtension) {
  EXPECT_EQ(RTKRunId("/tmp/SOL1A2F.tmp/"), "1A2F");
  EXPECT_EQ(RTKRunId("/a/very/long/temporary/folder/SOL00FF.tmp/"), "00FF");
  EXPECT_EQ(RTKRunId("/x/"), "");
}

TEST(RtkBaseDms, ASouthernWesternBaseSplitsIntoUnsignedPartsWithItsHemispheres) {
  triad p(-33.5 / 180 * std::numbers::pi, -(70 + 15.0 / 60 + 7.25 / 3600) / 180 * std::numbers::pi, 812.5);
  Ellipsoid().BLH_to_XYZ(p);
  const kv::rtkeng::BaseDms dms = BaseDmsOf(p);
  EXPECT_EQ(dms.latitude_degrees, 33);
  EXPECT_EQ(dms.latitude_minutes, 30);
  EXPECT_NEAR(dms.latitude_seconds, 0.0, 1e-9);
  EXPECT_EQ(dms.latitude_hemisphere, 'S');
  EXPECT_EQ(dms.longitude_degrees, 70);
  EXPECT_EQ(dms.longitude_minutes, 15);
  EXPECT_NEAR(dms.longitude_seconds, 7.25, 1e-9);
  EXPECT_EQ(dms.longitude_hemisphere, 'W');
  EXPECT_NEAR(dms.height, 812.5, 1e-6);
}

TEST(RtkSolutionMode, FollowsTheEngineModeOfTheJobsKind) {
  struct Case {
    TRTKJobKind kind;
    int32_t mode;
    int32_t solution_mode;
    int32_t frequencies;
  };
  const Case cases[] = {
      {TRTKJobKind::kStaticVectors, 11, 3, 2}, {TRTKJobKind::kStaticVectors, 12, 0, 2},
      {TRTKJobKind::kStaticVectors, 13, 3, 1}, {TRTKJobKind::kStaticVectors, 14, 0, 2},
      {TRTKJobKind::kStopGo, 14, 3, 2},        {TRTKJobKind::kKinematicFan, 14, 3, 2},
      {TRTKJobKind::kKinematicFan, 12, 0, 2},  {TRTKJobKind::kStopGo, 13, 3, 1},
  };
  for (const Case& c : cases) {
    TEngineModes modes;
    // Only the mode of the job's own kind counts.
    modes.static_mode = c.kind == TRTKJobKind::kStaticVectors ? c.mode : 12;
    modes.stop_go_mode = c.kind == TRTKJobKind::kStopGo ? c.mode : 12;
    modes.kinematic_mode = c.kind == TRTKJobKind::kKinematicFan ? c.mode : 12;
    int32_t frequencies = 0;
    EXPECT_EQ(RTKSolutionMode(c.kind, modes, &frequencies), c.solution_mode) << int(c.kind) << " " << c.mode;
    EXPECT_EQ(frequencies, c.frequencies) << int(c.kind) << " " << c.mode;
  }
}

}  // namespace
