// The RTK session against the real engine program rtk.eng (and through it
// rnx2rtkp) on the sample pair, judged from outside: the parameter block by
// Python's struct and GeographicLib's CartConvert, the averaged vector by a
// plain-Python weighted mean of the tool's own epochs, the kinematic points
// by rnx2rtkp run directly.
#include "processing/engine/rtk/rtk_engine_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/geo/geo_calc.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/gps_time_ms.h"
#include "platform/proccore/proccore.h"
#include "platform/proccore/tests/rtk_engine_run.h"
#include "processing/engine/rtk/tests/rtk_test_fixture.h"

namespace {

using namespace rtk_test;

namespace fs = std::filesystem;

// The static solution of the sample pair (dX, dY, dZ, metres).
constexpr std::array<double, 3> kStaticVector{-2022.770, 468.628, -2610.290};

bool HasLine(const std::vector<std::pair<int32_t, YString>>& lines, int32_t kind, const YString& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const auto& l) { return l.first == kind && l.second.find(part) != YString::npos; });
}

std::string Json(const std::string& text) { return "\"" + text + "\""; }

class RtkSession : public RtkTest {
 protected:
  // Judges the block with the outside reader; `base`: the base point's
  // WGS84 X, Y, Z when the block is to give it.
  void JudgeCurrent(int32_t solution_mode, int32_t frequencies, std::optional<std::array<double, 3>> base) {
    const TRTKJob& job = run_->Job().rtk_jobs.Jobs()[0];
    const std::string base_file = run_folder_ + std::to_string(run_->Job().FindFile(job.base_group.Get())->id) + ".rxd";
    const std::string rover_file =
        run_folder_ + std::to_string(run_->Job().FindFile(job.rover_group.Get())->id) + ".rxd";
    std::ostringstream json;
    json.precision(17);
    json << "{\"slots\": [" << Json(base_file) << ", " << Json(rover_file) << "], \"run_folder\": " << Json(run_folder_)
         << ", \"count\": 2, \"glonass\": 0, \"elevation_mask\": 15.0, \"frequencies\": " << frequencies
         << ", \"solution_mode\": " << solution_mode << ", \"base\": ";
    if (base) {
      json << "{\"xyz\": [" << (*base)[0] << ", " << (*base)[1] << ", " << (*base)[2] << "]}}";
    } else {
      json << "null}";
    }
    int code = -1;
    const std::string verdict = RunPython({KV_RTK_JUDGE_CURRENT, run_folder_ + "current", json.str()}, &code);
    EXPECT_EQ(code, 0) << verdict;
  }
  // rtk.eng as the build made it; it runs rnx2rtkp, which must be there.
  void UseBuiltEngine() {
    ASSERT_FALSE(kvproccore::FindTool().empty()) << "rnx2rtkp is not on PATH (install the Debian package rtklib)";
    SetAppDir(KV_BUILD_APP_DIR "/");
  }
};

struct BlockCase {
  uint8_t static_engine;
  bool base_known;
  int32_t solution_mode;
  int32_t frequencies;
  const char* log_line;
};

class RtkSessionBlock : public RtkSession, public ::testing::WithParamInterface<BlockCase> {};

// No engine to start: the block is written, the failure logged, and the
// session commits as usual, its vector left unprocessed.
TEST_P(RtkSessionBlock, TheBlockCarriesTheJobAndAMissingEngineIsLoggedAndCommitted) {
  const BlockCase& c = GetParam();
  SetAppDir(parent_folder_ + "/no-engine-here/");
  SetEngines(c.static_engine, 8);
  StaticPair(c.base_known ? std::optional(kHeader0759) : std::nullopt, kHeader3040);
  MakeRun();
  ASSERT_EQ(RunSession(), S_OK);

  JudgeCurrent(c.solution_mode, c.frequencies, c.base_known ? std::optional(kHeader0759) : std::nullopt);
  const auto lines = Lines();
  EXPECT_TRUE(HasLine(lines, 1, c.log_line)) << c.log_line;
  EXPECT_TRUE(HasLine(lines, 4, "rtk.eng")) << "the engine that could not start";
  EXPECT_EQ(run_->rtk_commits, 1);
  EXPECT_EQ(run_->results_steps, 1);
  EXPECT_EQ(StatusAt(vector_.Get()) & 0xF0, 0xF0) << "the vector stays unprocessed";
}

INSTANTIATE_TEST_SUITE_P(Modes, RtkSessionBlock,
                         ::testing::Values(BlockCase{11, true, 3, 2, "Run RTK processing (1) (CarrierFixed)..."},
                                           BlockCase{12, true, 0, 2, "Run RTK processing (1) (CodeDiff)..."},
                                           BlockCase{13, true, 3, 1, "Run RTK processing (1) (CarrierFixed)..."},
                                           BlockCase{14, false, 0, 2, "Run RTK processing (1) (CodeDiff)..."}));

TEST_F(RtkSession, ARunFolderTooLongForTheBlockStopsThePreparationWithALogLine) {
  run_folder_ = "/" + std::string(300, 'x') + "/SOL1A2F.tmp/";
  SetEngines(11, 8);
  StaticPair(kHeader0759, kHeader3040);
  MakeRun();
  EXPECT_EQ(RunSession(), S_FALSE);
  EXPECT_TRUE(HasLine(Lines(), 4, "too long"));
  EXPECT_EQ(run_->rtk_commits, 0);
}

TEST_F(RtkSession, StaticRtkGivesTheWeightedMeanOfTheToolsEpochs) {
  ASSERT_NO_FATAL_FAILURE(UseBuiltEngine());
  SetEngines(11, 8);
  StaticPair(kHeader0759, kHeader3040);
  MakeRun();
  ExportSampleFiles();
  ASSERT_EQ(RunSession(), S_OK);
  JudgeCurrent(3, 2, kHeader0759);

  int code = -1;
  const std::string mean_text = RunPython({KV_RTK_WEIGHTED_MEAN, run_folder_ + "rtk.pos"}, &code);
  ASSERT_EQ(code, 0) << mean_text;
  std::istringstream in(mean_text);
  std::array<double, 3> mean{};
  int fixed = 0, epochs = 0;
  in >> mean[0] >> mean[1] >> mean[2] >> fixed >> epochs;
  ASSERT_EQ(epochs, 115) << mean_text;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(DoubleAt(vector_.Get(), 19 + k), mean[k], 1e-4) << k;
    EXPECT_NEAR(DoubleAt(vector_.Get(), 19 + k), kStaticVector[k], 0.01) << k;
  }
  EXPECT_EQ(StatusAt(vector_.Get()), fixed * 100 / epochs > 90 ? 12 : 4);

  const TProcPoint* base = run_->Job().FindPoint(p0759_.Get());
  const TProcPoint* rover = run_->Job().FindPoint(p3040_.Get());
  ASSERT_TRUE(base && rover);
  for (int k = 0; k < 3; ++k) {
    // The block's seconds carry five decimals: a fraction of a millimetre.
    EXPECT_NEAR(base->position[k], kHeader0759[k], 0.001);
    EXPECT_NEAR(rover->position[k], base->position[k] + DoubleAt(vector_.Get(), 19 + k), 1e-6);
  }
  EXPECT_EQ(run_->rtk_commits, 1);
  EXPECT_TRUE(HasLine(Lines(), 3, "Processed 1 vectors from 1"));
  EXPECT_FALSE(HasLine(Lines(), 4, "")) << "no error";
}

TEST_F(RtkSession, KinematicPointsAtTheRoversOwnEpochsAreTheToolsKinematicSolutions) {
  ASSERT_NO_FATAL_FAILURE(UseBuiltEngine());
  std::vector<TGPSTimeNS> times = RinexEpochTimes("30400920.05o");
  ASSERT_EQ(times.size(), 120u);
  times.push_back(TGPSTimeNS(kSampleDay + 15, 0));  // no epoch of the file
  KinematicFixture(times);
  SetEngines(0, 8);
  MakeRun();
  ExportSampleFiles();
  ASSERT_EQ(RunSession(), S_OK);
  JudgeCurrent(3, 2, std::nullopt);

  const kvproccore::SolutionFile direct = kv::rtkeng::testing::RunToolDirectly(
      parent_folder_ + "/", "pos1-posmode=kinematic\npos1-frequency=l1+2\npos2-armode=continuous\n");
  ASSERT_TRUE(direct.reference);
  const TProcFan& fan = run_->Job().kinematic_fans.begin()->second;
  int solved = 0, late_solved = 0;
  size_t checked = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE("ray at " + TGPSTimeMS(times[i]).AsString());
    const TProcRay& ray = fan.rays.at(times[i]);
    // The tool prints the clock-corrected time: 30.000 for 29.996.
    const int64_t ray_ms = TGPSTimeMS(times[i]).TotalMilliseconds();
    const kvproccore::SolutionLine* line = nullptr;
    for (const auto& s : direct.solutions) {
      if (std::llabs(static_cast<int64_t>(s.time / 1'000'000) - ray_ms) <= 100 && s.quality != 5) line = &s;
    }
    if (line == nullptr) {
      EXPECT_FALSE(ray.solved);
      EXPECT_EQ(StatusAt(rays_[i].Get()), 240);
      EXPECT_TRUE(IsEmpty(rays_[i].Get(), 19));
      continue;
    }
    ++checked;
    ASSERT_TRUE(ray.solved);
    ++solved;
    if (times[i].Nanoseconds() != 0) ++late_solved;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(ray.position[k], line->xyz[k], 0.001) << k;
      EXPECT_NEAR(DoubleAt(rays_[i].Get(), 19 + k), line->xyz[k] - (*direct.reference)[k], 0.001) << k;
    }
    EXPECT_EQ(StatusAt(rays_[i].Get()), line->quality == 1 ? 12 : 4);
  }
  EXPECT_EQ(solved, 115);
  EXPECT_GT(late_solved, 0) << "the .996 epochs are solved too";
  EXPECT_EQ(checked, 115u);
  // The base point has no coordinates: it takes none.
  EXPECT_FALSE(ObjectAt(p0759_.Get(), 74));
  EXPECT_EQ(run_->Job().FindPoint(p0759_.Get())->type, -1);
}

// The base antenna 1.5 m above a mark 1.5 m below the header position:
// the raw-data export writes the height as the file's DELTA H, rtk.eng puts
// the antenna back where the header has it, and the session takes the
// height off again, so the points come out as without heights.
TEST_F(RtkSession, ABaseAntennaHeightIsTakenOffTheEnginesBaseAndPutIntoTheVector) {
  ASSERT_NO_FATAL_FAILURE(UseBuiltEngine());
  triad blh(kHeader0759[0], kHeader0759[1], kHeader0759[2]);
  Ellipsoid().XYZ_to_BLH(blh);
  const triad up = matr3_3(DneuDxyz(blh), 't') * triad(0, 0, 1.5);
  const std::array<double, 3> mark{kHeader0759[0] - up[0], kHeader0759[1] - up[1], kHeader0759[2] - up[2]};
  SetEngines(11, 8);
  StaticPair(mark, kHeader3040);
  SetF64(o0759_.Get(), 4, 1.5);
  SetU8(o0759_.Get(), 5, 0);
  MakeRun();
  ExportSampleFiles();
  const TRTKJob& job = run_->Job().rtk_jobs.Jobs()[0];
  const std::string base_file = run_folder_ + std::to_string(run_->Job().FindFile(job.base_group.Get())->id) + ".rxd";
  std::string text = ReadWhole(base_file);
  const std::string zero = "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N";
  const size_t at = text.find(zero);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, zero.size(), "        1.5000        0.0000        0.0000                  ANTENNA: DELTA H/E/N");
  std::ofstream(base_file, std::ios::binary | std::ios::trunc) << text;
  ASSERT_EQ(RunSession(), S_OK);
  JudgeCurrent(3, 2, mark);

  const TProcPoint* base = run_->Job().FindPoint(p0759_.Get());
  const TProcPoint* rover = run_->Job().FindPoint(p3040_.Get());
  ASSERT_TRUE(base && rover);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(base->position[k], mark[k], 0.001) << "the base mark stays where it was";
    EXPECT_NEAR(rover->position[k], kHeader0759[k] + kStaticVector[k], 0.01) << k;
    EXPECT_NEAR(DoubleAt(vector_.Get(), 19 + k), kStaticVector[k] + up[k], 0.01) << "mark to mark";
  }
}

}  // namespace
