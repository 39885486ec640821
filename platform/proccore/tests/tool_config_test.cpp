#include <gtest/gtest.h>

#include <algorithm>

#include "platform/proccore/tests/real_tool.h"
#include "platform/proccore/tests/task_fixtures.h"
#include "platform/proccore/tool_config.h"

namespace kvproccore {
namespace {

using testing::RunRealTool;
using testing::SampleFile;
using testing::TempFolder;

constexpr GpsMs kDay = 9218LL * 86400000;  // 2005-04-02

std::string Option(const ToolRun& run, const std::string& key) {
  for (const auto& [name, value] : run.options) {
    if (name == key) return value;
  }
  return "(none)";
}

// The sample pair: 0759 the base, 3040 the rover, the first ten minutes.
WorkUnit SampleUnit(UnitKind kind) {
  WorkUnit unit;
  unit.kind = kind;
  unit.number = 1;
  unit.rover_file = SampleFile("30400920.05o");
  unit.base_file = kind == UnitKind::kOccupation ? "" : SampleFile("07590920.05o");
  unit.start = kDay;
  unit.end = kDay + 600000;
  return unit;
}

UnitData SampleData(bool l2 = true) {
  UnitData data;
  data.rover_l2_phase = data.base_l2_phase = l2;
  for (const char* file : {"30400920.05o", "07590920.05o"}) {
    for (const auto& nav : NavigationFilesBeside(SampleFile(file))) data.navigation_files.push_back(nav);
  }
  return data;
}

TEST(ToolConfiguration, CommandLineNamesRoverThenBaseThenNavigationFilesWithTheSpan) {
  TaskJob job;
  job.process_mode = "Auto";
  const ToolRun run = PlanToolRun(job, SampleUnit(UnitKind::kVector), SampleData());
  const std::vector<std::string> expected = {
      "-k", "vector-1.conf", "-o", "vector-1.pos", "-ts", "2005/04/01", "23:59:59.950", "-te", "2005/04/02",
      "00:10:00.050", SampleFile("30400920.05o"), SampleFile("07590920.05o"), SampleFile("30400920.05n"),
      SampleFile("07590920.05n")};
  EXPECT_EQ(run.arguments, expected);
}

TEST(ToolConfiguration, BasePositionAndAntennaDeltasComeFromTheTask) {
  TaskJob job;
  job.process_mode = "L1 & L2";
  job.min_elevation_deg = 12.5;
  WorkUnit unit = SampleUnit(UnitKind::kVector);
  unit.rover_offset_neu = {0.01, -0.02, 1.546663};
  unit.base_offset_neu = {0, 0, 0.5};
  ToolRun run = PlanToolRun(job, unit, SampleData());
  EXPECT_EQ(Option(run, "ant2-postype"), "single");
  EXPECT_EQ(Option(run, "ant2-pos1"), "(none)");
  EXPECT_EQ(Option(run, "ant1-antdeln"), "0.01");
  EXPECT_EQ(Option(run, "ant1-antdele"), "-0.02");
  EXPECT_EQ(Option(run, "ant1-antdelu"), "1.546663");
  // An averaged base is the antenna's position: its delta comes off in the
  // results, not in the tool.
  EXPECT_EQ(Option(run, "ant2-antdelu"), "0");
  EXPECT_EQ(Option(run, "pos1-elmask"), "12.5");
  EXPECT_EQ(Option(run, "out-outstat"), "residual");

  unit.base_position = std::array<double, 3>{-3976219.4089, 3382372.6534, 3652512.7713};
  run = PlanToolRun(job, unit, SampleData());
  EXPECT_EQ(Option(run, "ant2-postype"), "xyz");
  EXPECT_EQ(Option(run, "ant2-pos1"), "-3976219.4089");
  EXPECT_EQ(Option(run, "ant2-pos3"), "3652512.7713");
  EXPECT_EQ(Option(run, "ant2-antdelu"), "0.5");
}

TEST(ToolConfiguration, ZenithDelayIsEstimatedOnlyForLongEnoughVectorsAndSpans) {
  TaskJob job;
  job.process_mode = "Auto";
  job.estimate_tropo = true;
  job.tropo_min_length_km = 3;
  job.tropo_min_span_h = 0.1;
  WorkUnit unit = SampleUnit(UnitKind::kVector);
  EXPECT_EQ(Option(PlanToolRun(job, unit, SampleData()), "pos1-tropopt"), "saas");  // length unknown
  unit.length_m = 3300;
  EXPECT_EQ(Option(PlanToolRun(job, unit, SampleData()), "pos1-tropopt"), "est-ztd");
  unit.length_m = 2999;
  EXPECT_EQ(Option(PlanToolRun(job, unit, SampleData()), "pos1-tropopt"), "saas");
  unit.length_m = 3300;
  job.tropo_min_span_h = 0.5;  // the unit spans ten minutes
  EXPECT_EQ(Option(PlanToolRun(job, unit, SampleData()), "pos1-tropopt"), "saas");
}

TEST(ToolConfiguration, UnsupportedModesAreNotRunAndSaySo) {
  for (const char* mode : {"L2 Only", "L1 - L2", "Wide Lane", "", "auto"}) {
    TaskJob job;
    job.process_mode = mode;
    const ToolRun run = PlanToolRun(job, SampleUnit(UnitKind::kVector), SampleData());
    EXPECT_EQ(run.failure, kToolFailed) << mode;
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_NE(run.messages[0].find(std::string("\"") + mode + "\" is not supported"), std::string::npos);
  }
}

TEST(ToolConfiguration, CodeOnlyFansLimitTheirRaysByMaxRmsResult) {
  TaskJob job;
  job.process_mode = "Code Only";
  job.max_rms_result = 10.9;
  EXPECT_EQ(PlanToolRun(job, SampleUnit(UnitKind::kFan), SampleData()).max_ray_rms, 10.9);
  EXPECT_EQ(PlanToolRun(job, SampleUnit(UnitKind::kVector), SampleData()).max_ray_rms, 0);
}

// One row of the mode table as the real tool echoes it back.
struct ModeCase {
  const char* label;
  const char* mode;
  UnitKind kind;
  bool l2_phase;
  bool glonass;
  std::vector<std::string> header;  // lines the output header must hold
};

class RealToolTakesEveryOption : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RealToolTakesEveryOption, AndEchoesTheModeOfTheTable) {
  const ModeCase& c = GetParam();
  TaskJob job;
  job.process_mode = c.mode;
  job.glonass = c.glonass;
  WorkUnit unit = SampleUnit(c.kind);
  unit.base_position = std::array<double, 3>{-3976219.4089, 3382372.6534, 3652512.7713};
  const ToolRun run = PlanToolRun(job, unit, SampleData(c.l2_phase));
  ASSERT_EQ(run.failure, 0u);
  TempFolder folder;
  const auto output = RunRealTool(folder.path(), unit.Name(), run);
  EXPECT_EQ(output.status, 0) << output.err;
  EXPECT_EQ(output.err.find("invalid option"), std::string::npos) << output.err;
  // The tool ends its lines with CR LF.
  std::string pos = output.pos;
  std::erase(pos, '\r');
  for (const std::string& line : c.header) {
    EXPECT_NE(pos.find("\n" + line + "\n"), std::string::npos) << line << "\n" << pos.substr(0, 1500);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RealToolTakesEveryOption,
    ::testing::Values(
        ModeCase{"AutoWithL2", "Auto", UnitKind::kVector, true, false,
                 {"% pos mode  : Static", "% freqs     : L1+2", "% ionos opt : Broadcast",
                  "% tropo opt : Saastamoinen", "% ephemeris : Broadcast", "% navi sys  : GPS",
                  "% amb res   : Continuous", "% elev mask : 15.0 deg",
                  "% ref pos   : -3976219.4089   3382372.6534   3652512.7713"}},
        ModeCase{"AutoWithoutL2", "Auto", UnitKind::kVector, false, false, {"% freqs     : L1"}},
        ModeCase{"L1AndL2", "L1 & L2", UnitKind::kVector, false, false, {"% freqs     : L1+2"}},
        ModeCase{"L1Only", "L1 Only", UnitKind::kVector, true, false, {"% freqs     : L1"}},
        ModeCase{"L1c", "L1c", UnitKind::kFan, true, false, {"% pos mode  : Kinematic", "% freqs     : L1"}},
        ModeCase{"CodeOnlyVector", "Code Only", UnitKind::kVector, true, false,
                 {"% pos mode  : DGPS", "% freqs     : L1"}},
        ModeCase{"CodeOnlyFan", "Code Only", UnitKind::kFan, true, false, {"% pos mode  : DGPS"}},
        ModeCase{"IonoFree", "L1 + L2", UnitKind::kVector, true, false,
                 {"% freqs     : L1+2", "% ionos opt : Iono-Free LC"}},
        ModeCase{"FixAndHold", "L1&L2 c", UnitKind::kFan, true, false,
                 {"% pos mode  : Kinematic", "% amb res   : Fix and Hold"}},
        ModeCase{"Vlbl", "VLBL", UnitKind::kVector, true, false,
                 {"% ionos opt : Iono-Free LC", "% tropo opt : Estimate ZTD"}},
        ModeCase{"Glonass", "Auto", UnitKind::kVector, true, true, {"% navi sys  : GPS GLONASS"}},
        ModeCase{"RawFilter", "", UnitKind::kOccupation, true, false,
                 {"% pos mode  : Single", "% ionos opt : Broadcast", "% tropo opt : Saastamoinen"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.label; });

TEST(RealTool, ReportsAValueItDoesNotKnowOnStandardError) {
  // What the core treats as a failed unit: the tool's own words for it.
  TaskJob job;
  job.process_mode = "Auto";
  ToolRun run = PlanToolRun(job, SampleUnit(UnitKind::kVector), SampleData());
  std::replace(run.options.begin(), run.options.end(), std::pair<std::string, std::string>("pos1-frequency", "l1+2"),
               std::pair<std::string, std::string>("pos1-frequency", "L1+L2"));
  TempFolder folder;
  const auto output = RunRealTool(folder.path(), "vector-1", run);
  EXPECT_NE(output.err.find("invalid option value pos1-frequency"), std::string::npos) << output.err;
}

TEST(NavigationFiles, AreFoundBesideTheObservationFileAndJudgedByTheirRecords) {
  TempFolder folder;
  const std::string observation = folder.File("1.rxd");
  EXPECT_TRUE(NavigationFilesBeside(observation).empty());
  folder.File("1.nav", "     2.10           N: GPS NAV DATA                         RINEX VERSION / TYPE\n"
                       "                                                            END OF HEADER\n");
  const auto files = NavigationFilesBeside(observation);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(NavigationFilesHoldRecords(files));
  EXPECT_TRUE(NavigationFilesHoldRecords({SampleFile("07590920.05n")}));
  EXPECT_EQ(NavigationFilesBeside(SampleFile("07590920.05o")), std::vector<std::string>{SampleFile("07590920.05n")});
}

}  // namespace
}  // namespace kvproccore
