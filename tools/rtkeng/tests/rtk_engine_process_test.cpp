// The real rtk.eng, started in a run folder as the RTK session starts it,
// judged by what it sends and against rnx2rtkp run directly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "framework/numbers/angle_text.h"
#include "platform/geo/geo_calc.h"
#include "platform/process/child_process.h"
#include "platform/process/datagram_channel.h"
#include "platform/proccore/tests/rtk_engine_run.h"

namespace kv::rtkeng::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kArcSecondsPerRadian = 206264.80624709636;
// The base 0759's approximate position from its RINEX header.
const triad kBaseHeaderPosition(-3976219.5082, 3382372.5671, 3652512.9849);

// Sets an environment variable for the engines a test starts.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// The block's split of a WGS84 position, as the session makes it.
BaseDms DmsOf(const triad& xyz) {
  triad blh = xyz;
  Ellipsoid().XYZ_to_BLH(blh);
  const DmsParts latitude = SplitSeconds(blh[0] * kArcSecondsPerRadian, 5);
  const DmsParts longitude = SplitSeconds(blh[1] * kArcSecondsPerRadian, 5);
  BaseDms base;
  base.latitude_degrees = latitude.degrees;
  base.latitude_minutes = latitude.minutes;
  base.latitude_seconds = latitude.seconds;
  base.latitude_hemisphere = blh[0] < 0 ? 'S' : 'N';
  base.longitude_degrees = longitude.degrees;
  base.longitude_minutes = longitude.minutes;
  base.longitude_seconds = longitude.seconds;
  base.longitude_hemisphere = blh[1] < 0 ? 'W' : 'E';
  base.height = blh[2];
  return base;
}

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

double SignedSquare(double value) { return std::copysign(value * value, value); }

// The bytes the message layout names; every other byte must be zero.
bool IsNamedByte(size_t offset) {
  return offset <= 10 || offset == 41 || offset == 42 || offset == 44 || offset == 45 || offset == 48 ||
         (offset >= 56 && offset < 128) || (offset >= 160 && offset < 184);
}

TEST(RtkEngine, SendsTheToolsKinematicEpochsAtTheRoverEpochs) {
  RunFolder run;
  run.AddSamplePair();
  run.WriteBlock(run.SampleBlock());  // carrier fixed, two frequencies, no base position
  const EngineOutcome outcome = run.RunEngine();
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  const std::string conf = run.ReadFile("rtk.conf");
  for (const char* line : {"pos1-posmode=kinematic", "pos2-armode=continuous", "pos1-frequency=l1+2",
                           "pos1-navsys=1", "pos1-elmask=15", "ant2-postype=single", "ant2-antdelu=0"}) {
    EXPECT_TRUE(HasLine(conf, line)) << line << " in\n" << conf;
  }

  const kvproccore::SolutionFile direct =
      RunToolDirectly(run.path(), "pos1-posmode=kinematic\npos1-frequency=l1+2\npos2-armode=continuous\n");
  ASSERT_TRUE(direct.reference);
  ASSERT_EQ(direct.solutions.size(), 115u);  // none of the last five epochs
  ASSERT_EQ(outcome.messages.size(), direct.solutions.size());
  std::set<long> seconds_of_day;
  int late_epochs = 0;
  for (size_t i = 0; i < outcome.messages.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i));
    const auto& bytes = outcome.messages[i];
    ASSERT_EQ(bytes.size(), kEpochMessageSize);
    for (size_t b = 0; b < bytes.size(); ++b) {
      if (!IsNamedByte(b)) {
        EXPECT_EQ(bytes[b], 0) << "byte " << b;
      }
    }
    const EpochMessage& m = outcome.epochs[i];
    const kvproccore::SolutionLine& line = direct.solutions[i];
    EXPECT_EQ(m.day, 2);
    EXPECT_EQ(m.month, 4);
    EXPECT_EQ(m.year, 2005);
    // The tool prints 3360.000 for the rover's epoch at 3359.996.
    const double printed = double(line.time / 1'000'000 % 86'400'000) / 1000.0;
    EXPECT_NEAR(m.seconds_of_day, printed, 0.0100001);
    seconds_of_day.insert(std::lround(m.seconds_of_day * 1000));
    if (std::lround(m.seconds_of_day * 1000) % 1000 == 996) ++late_epochs;
    EXPECT_EQ(m.quality, line.quality);
    EXPECT_EQ(m.satellites, line.satellites);
    EXPECT_EQ(m.fixed, line.quality == 1);
    EXPECT_EQ(m.skip, line.quality == 5);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m.base_antenna[k], (*direct.reference)[k], 1e-4);
      EXPECT_NEAR(m.base_antenna[k] + m.vector[k], line.xyz[k], 0.001);
    }
    const auto& sd = line.sd;
    const std::array<double, 6> covariance = {SignedSquare(sd[0]), SignedSquare(sd[3]), SignedSquare(sd[5]),
                                              SignedSquare(sd[1]), SignedSquare(sd[4]), SignedSquare(sd[2])};
    for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(m.covariance[k], covariance[k]);
  }
  EXPECT_EQ(seconds_of_day.size(), outcome.messages.size());
  EXPECT_TRUE(seconds_of_day.count(3359996)) << "the rover's epoch at 00:55:59.996";
  EXPECT_GT(late_epochs, 0);
  EXPECT_NE(outcome.log.find("sent 115 epochs"), std::string::npos) << outcome.log;
}

struct ModeCase {
  const char* name;
  SolutionMode mode;
  int frequencies;
  bool glonass;
  std::vector<std::string> conf_lines;
  std::set<int> qualities;  // what the epochs may carry
};

TEST(RtkEngine, SolutionModesFrequenciesAndGlonassReachTheTool) {
  const std::vector<ModeCase> cases = {
      {"code differential", SolutionMode::kCodeDiff, 2, false, {"pos1-posmode=dgps", "pos1-frequency=l1+2"}, {4, 5}},
      {"smoothed code", SolutionMode::kCodeDiffSmooth, 2, false, {"pos1-posmode=dgps"}, {4, 5}},
      {"carrier float, L1, GLONASS", SolutionMode::kCarrierFloat, 1, true,
       {"pos1-posmode=kinematic", "pos2-armode=off", "pos1-frequency=l1", "pos1-navsys=5"}, {2, 5}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder run;
    run.AddSamplePair();
    CurrentBlock block = run.SampleBlock();
    block.SetSolutionMode(c.mode);
    block.SetFrequencies(c.frequencies);
    block.SetGlonass(c.glonass);
    run.WriteBlock(block);
    const EngineOutcome outcome = run.RunEngine();
    ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
    const std::string conf = run.ReadFile("rtk.conf");
    for (const std::string& line : c.conf_lines) EXPECT_TRUE(HasLine(conf, line)) << line << " in\n" << conf;
    EXPECT_GT(outcome.epochs.size(), 100u);
    for (const EpochMessage& m : outcome.epochs) {
      EXPECT_TRUE(c.qualities.count(m.quality)) << int(m.quality);
      EXPECT_FALSE(m.fixed);
    }
  }
}

// The base file's antenna stands 1.5 m above its mark and a little off it:
// the engine reports the antenna (the block's mark plus the delta), and the
// vectors stay those of the tool's own averaged base.
TEST(RtkEngine, ReportsTheBaseAntennaAboveTheGivenMark) {
  RunFolder run;
  run.AddSamplePair();
  std::string base = run.ReadFile("1.rxd");
  const std::string zero_delta = "        0.0000        0.0000        0.0000                  ANTENNA: DELTA H/E/N";
  const size_t at = base.find(zero_delta);
  ASSERT_NE(at, std::string::npos);
  base.replace(at, zero_delta.size(),
               "        1.5000        0.1000        0.2000                  ANTENNA: DELTA H/E/N");
  run.WriteFile("1.rxd", base);
  CurrentBlock block = run.SampleBlock();
  block.SetBasePosition(DmsOf(kBaseHeaderPosition));
  run.WriteBlock(block);
  const EngineOutcome outcome = run.RunEngine();
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_TRUE(HasLine(run.ReadFile("rtk.conf"), "ant2-postype=llh"));

  triad blh = kBaseHeaderPosition;
  Ellipsoid().XYZ_to_BLH(blh);
  const triad delta = matr3_3(DneuDxyz(blh), 't') * triad(0.2, 0.1, 1.5);  // north, east, up
  const triad antenna = kBaseHeaderPosition + delta;
  const kvproccore::SolutionFile direct =
      RunToolDirectly(run.path(), "pos1-posmode=kinematic\npos1-frequency=l1+2\npos2-armode=continuous\n");
  ASSERT_TRUE(direct.reference);
  ASSERT_EQ(outcome.epochs.size(), direct.solutions.size());
  for (size_t i = 0; i < outcome.epochs.size(); ++i) {
    const EpochMessage& m = outcome.epochs[i];
    for (int k = 0; k < 3; ++k) {
      // The block's seconds carry five decimals: 0.3 mm.
      EXPECT_NEAR(m.base_antenna[k], antenna[k], 0.001);
      // A base 2 m off shifts a 3 km vector by well under a millimetre.
      EXPECT_NEAR(m.vector[k], direct.solutions[i].xyz[k] - (*direct.reference)[k], 0.003) << "epoch " << i;
    }
  }
}

TEST(RtkEngine, WeightedMeanOfTheEpochsIsTheStaticVector) {
  RunFolder run;
  run.AddSamplePair();
  run.WriteBlock(run.SampleBlock());
  const EngineOutcome outcome = run.RunEngine();
  ASSERT_EQ(outcome.exit_code, 0) << outcome.log;
  ASSERT_FALSE(outcome.epochs.empty());

  // Sum of W = C⁻¹ and of W·x over the epochs; mean = (ΣW)⁻¹·ΣW·x.
  matr3_3 weight_sum;
  triad weighted;
  for (const EpochMessage& m : outcome.epochs) {
    matr3_3 c;
    const auto& v = m.covariance;  // xx, xy, xz, yy, yz, zz
    c(0, 0) = v[0], c(0, 1) = c(1, 0) = v[1], c(0, 2) = c(2, 0) = v[2];
    c(1, 1) = v[3], c(1, 2) = c(2, 1) = v[4], c(2, 2) = v[5];
    const matr3_3 w(c, -1);
    const triad wx = w * triad(m.vector[0], m.vector[1], m.vector[2]);
    for (int r = 0; r < 3; ++r) {
      weighted[r] += wx[r];
      for (int k = 0; k < 3; ++k) weight_sum(r, k) += w(r, k);
    }
  }
  const triad mean = matr3_3(weight_sum, -1) * weighted;

  const kvproccore::SolutionFile static_run =
      RunToolDirectly(run.path(), "pos1-posmode=static\npos1-frequency=l1+2\npos2-armode=continuous\n");
  ASSERT_TRUE(static_run.reference);
  ASSERT_FALSE(static_run.solutions.empty());
  const auto& last = static_run.solutions.back();
  EXPECT_EQ(last.quality, 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(mean[k], last.xyz[k] - (*static_run.reference)[k], 0.01) << k;
  EXPECT_NEAR(mean[0], -2022.770, 0.01);
  EXPECT_NEAR(mean[1], 468.628, 0.01);
  EXPECT_NEAR(mean[2], -2610.290, 0.01);
}

// Python's struct reads the block as the engine's maker lays it out;
// CartConvert judges the degree, minute, second split of the base.
TEST(RtkEngine, ParameterBlockReadsAsLaidOut) {
  struct Case {
    const char* name;
    std::optional<triad> base;
    SolutionMode mode;
    int frequencies;
    bool glonass;
  };
  const std::vector<Case> cases = {
      {"no base position", std::nullopt, SolutionMode::kCarrierFixed, 2, false},
      {"north-east base", kBaseHeaderPosition, SolutionMode::kCodeDiff, 1, true},
      {"south-west base", triad(-3976219.5082, -3382372.5671, -3652512.9849), SolutionMode::kCarrierFloat, 2, false},
      {"base near Greenwich", triad(4027893.77, 307045.62, 4919474.91), SolutionMode::kCodeDiffSmooth, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder run;
    CurrentBlock block = run.SampleBlock();
    block.SetSolutionMode(c.mode);
    block.SetFrequencies(c.frequencies);
    block.SetGlonass(c.glonass);
    block.SetElevationMask(12.5);
    std::string base = "null";
    if (c.base) {
      block.SetBasePosition(DmsOf(*c.base));
      char xyz[128];
      std::snprintf(xyz, sizeof xyz, "{\"xyz\": [%.4f, %.4f, %.4f]}", (*c.base)[0], (*c.base)[1], (*c.base)[2]);
      base = xyz;
    }
    run.WriteBlock(block);
    const std::string expectations = "{\"slots\": [\"" + run.path() + "1.rxd\", \"" + run.path() +
                                     "2.rxd\"], \"run_folder\": \"" + run.path() +
                                     "\", \"count\": 2, \"glonass\": " + (c.glonass ? "1" : "0") +
                                     ", \"elevation_mask\": 12.5, \"base\": " + base +
                                     ", \"frequencies\": " + std::to_string(c.frequencies) +
                                     ", \"solution_mode\": " + std::to_string(int(c.mode)) + "}";
    kv::process::SpawnOptions options;
    options.argv = {"/usr/bin/python3", KV_RTK_JUDGE_CURRENT,
                    run.path() + kCurrentFileName, expectations};
    options.stdout_file = options.stderr_file = run.path() + "judge.txt";
    kv::process::ChildProcess judge;
    std::string error;
    ASSERT_TRUE(judge.Start(options, &error)) << error;
    ASSERT_TRUE(judge.HasExited(30s));
    EXPECT_EQ(judge.exit_code(), 0) << run.ReadFile("judge.txt");
  }
}

TEST(RtkEngine, TextsThatDoNotFitTheirFieldAreRefusedWhole) {
  CurrentBlock block;
  EXPECT_TRUE(block.SetInputFile(0, std::string(259, 'a')));
  EXPECT_EQ(block.InputFile(0), std::string(259, 'a'));
  EXPECT_FALSE(block.SetInputFile(0, std::string(260, 'b')));
  EXPECT_EQ(block.InputFile(0), std::string(259, 'a'));
  EXPECT_FALSE(block.SetRunFolder(std::string(300, '/')));
  EXPECT_EQ(block.RunFolder(), "");
  EXPECT_FALSE(block.SetInputFile(16, "x"));
}

TEST(RtkEngine, BadBlockEndsWithExitTwoAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<std::string(const CurrentBlock&)> bytes;
    const char* reason;
  };
  auto bytes_of = [](const CurrentBlock& block) {
    return std::string(reinterpret_cast<const char*>(block.bytes().data()), block.bytes().size());
  };
  auto changed = [bytes_of](std::function<void(CurrentBlock&)> change) {
    return [bytes_of, change](const CurrentBlock& sample) {
      CurrentBlock block = sample;
      change(block);
      return bytes_of(block);
    };
  };
  const std::vector<Case> cases = {
      {"one byte short", [&](const CurrentBlock& b) { return bytes_of(b).substr(0, kCurrentFileSize - 1); },
       "7072 bytes"},
      {"one byte more", [&](const CurrentBlock& b) { return bytes_of(b) + "x"; }, "longer"},
      {"empty", [](const CurrentBlock&) { return std::string(); }, "0 bytes"},
      {"one input file", changed([](CurrentBlock& b) { b.SetInputCount(1); }), "names 1 input files"},
      {"unterminated rover name",
       changed([](CurrentBlock& b) {
         for (size_t i = 0; i < kPathFieldSize; ++i) b.Put<char>(kPathFieldSize + i, 'a');
       }),
       "slot 1"},
      {"solution mode 4", changed([](CurrentBlock& b) { b.Put<uint8_t>(current_offset::kSolutionMode, 4); }),
       "solution mode 4"},
      {"three frequencies", changed([](CurrentBlock& b) { b.SetFrequencies(3); }), "3 frequencies"},
      {"elevation mask not a number", changed([](CurrentBlock& b) { b.SetElevationMask(NAN); }), "elevation mask"},
      {"flag without position", changed([](CurrentBlock& b) { b.Put<int32_t>(current_offset::kBasePositionGiven, 1); }),
       "not a position"},
      {"rover file missing", changed([](CurrentBlock& b) { b.SetInputFile(1, "/nonexistent/2.rxd"); }),
       "rover file cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder run;
    run.AddSamplePair();
    run.WriteFile(kCurrentFileName, c.bytes(run.SampleBlock()));
    const EngineOutcome outcome = run.RunEngine();
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.log.find(c.reason), std::string::npos) << outcome.log;
    EXPECT_TRUE(outcome.messages.empty());
  }
  RunFolder run;  // no block at all
  EXPECT_EQ(run.RunEngine().exit_code, 2);
}

TEST(RtkEngine, ToolThatIsMissingOrFailsEndsWithExitThreeAndSaysWhy) {
  RunFolder scripts;
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = scripts.path() + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
  };
  struct Case {
    const char* name;
    std::string tool;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing", scripts.path() + "no-such-tool", "rnx2rtkp not found"},
      {"exit code 1", script("fails", "echo 'error : no obs data' >&2\nexit 1\n"), "exit code 1): error : no obs data"},
      {"option it does not know", script("refuses", "echo 'invalid option value pos1-posmode' >&2\nexit 0\n"),
       "did not take its configuration"},
      {"no solution file", script("silent", "exit 0\n"), "wrote no solution file"},
      {"killed", script("killed", "kill -9 $$\n"), "signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv tool("KV_RNX2RTKP", c.tool);
    RunFolder run;
    run.AddSamplePair();
    run.WriteBlock(run.SampleBlock());
    const EngineOutcome outcome = run.RunEngine();
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_NE(outcome.log.find(c.reason), std::string::npos) << outcome.log;
    EXPECT_TRUE(outcome.messages.empty());
  }
}

// The session counts epochs for its progress while the tool still runs: a
// tool that holds back the second half of its solutions until the session
// has received the first half's.
TEST(RtkEngine, SendsSolutionsWhileTheToolRuns) {
  RunFolder run;
  run.AddSamplePair();
  run.WriteBlock(run.SampleBlock());
  const kvproccore::SolutionFile direct =
      RunToolDirectly(run.path(), "pos1-posmode=kinematic\npos1-frequency=l1+2\npos2-armode=continuous\n");
  ASSERT_EQ(direct.solutions.size(), 115u);
  RunFolder scripts;
  const std::string tool = scripts.path() + "halves";
  // Arguments: -k rtk.conf -o rtk.pos ...; the header has 25 lines.
  std::ofstream(tool) << "#!/bin/sh\nhead -n 85 \"" << run.path() << "direct.pos\" > \"$4\"\n"
                      << "for i in $(seq 1 500); do [ -e go ] && break; sleep 0.02; done\n"
                      << "[ -e go ] || exit 1\n"
                      << "tail -n +86 \"" << run.path() << "direct.pos\" >> \"$4\"\n";
  chmod(tool.c_str(), 0755);
  ScopedEnv env("KV_RNX2RTKP", tool);
  const EngineOutcome outcome = run.RunEngine(true, [&run](size_t count) {
    if (count == 60) run.WriteFile("go", "");
  });
  EXPECT_EQ(outcome.exit_code, 0) << outcome.log;
  EXPECT_EQ(outcome.messages.size(), 115u);
}

// The session's host may stop the engine; the tool runs in a process group
// of its own and must not outlive it.
TEST(RtkEngine, StoppedEngineStopsTheTool) {
  RunFolder scripts;
  const std::string tool = scripts.path() + "hangs";
  std::ofstream(tool) << "#!/bin/sh\necho $$ > \"" << scripts.path() << "tool.pid\"\nexec sleep 30\n";
  chmod(tool.c_str(), 0755);
  ScopedEnv env("KV_RNX2RTKP", tool);
  RunFolder run;
  run.AddSamplePair();
  run.WriteBlock(run.SampleBlock());
  kv::process::DatagramChannel channel;
  std::string error;
  ASSERT_TRUE(channel.Bind(run.path() + "Shell" + kRunId, &error)) << error;
  kv::process::SpawnOptions options;
  options.argv = {std::string(KV_BUILD_APP_DIR) + "/rtk.eng", "A", std::string("N") + kRunId};
  options.current_folder = run.path();
  kv::process::ChildProcess engine;
  ASSERT_TRUE(engine.Start(options, &error)) << error;
  pid_t tool_pid = 0;
  for (int i = 0; i < 500 && !tool_pid; ++i) {
    std::this_thread::sleep_for(10ms);
    std::ifstream(scripts.path() + "tool.pid") >> tool_pid;
  }
  ASSERT_GT(tool_pid, 0) << "the tool never started";
  kill(engine.pid(), SIGTERM);
  ASSERT_TRUE(engine.HasExited(3s));
  EXPECT_EQ(engine.term_signal(), SIGTERM);
  EXPECT_NE(kill(tool_pid, 0), 0) << "the tool outlived the engine";
  EXPECT_NE(run.ReadFile("rtk.log").find("stopped by signal"), std::string::npos);
}

TEST(RtkEngine, WithoutSessionOrWithWrongArgumentsEndsWithExitOne) {
  RunFolder run;
  run.AddSamplePair();
  run.WriteBlock(run.SampleBlock());
  const EngineOutcome outcome = run.RunEngine(/*bind_channel=*/false);
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_NE(outcome.log.find("no session to answer"), std::string::npos) << outcome.log;

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"A"}, {"B", "N1A2F"}, {"A", "1A2F"}, {"A", "N../x"}}) {
    kv::process::SpawnOptions options;
    options.argv = {std::string(KV_BUILD_APP_DIR) + "/rtk.eng"};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.current_folder = run.path();
    kv::process::ChildProcess engine;
    std::string error;
    ASSERT_TRUE(engine.Start(options, &error)) << error;
    ASSERT_TRUE(engine.HasExited(30s));
    EXPECT_EQ(engine.exit_code(), 1);
    EXPECT_NE(run.ReadFile("rtk.log").find("usage"), std::string::npos);
  }
}

}  // namespace
}  // namespace kv::rtkeng::testing
