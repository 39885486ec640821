#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/proccore/task.h"
#include "platform/proccore/tests/task_fixtures.h"
#include "platform/proccore/work_units.h"

namespace kvproccore {
namespace {

using testing::DayTime;
using testing::TaskTextOf;
using testing::TempFolder;
using Sections = std::vector<std::vector<std::string>>;

constexpr GpsMs kDay = 9218LL * 86400000;

// The static task of a job with stations 0759 (base, fixed) and 3040, and a
// third point without coordinates.
Sections StaticTask(const TempFolder& folder) {
  return {
      {"[JOB]", "Name=survey", "Type=1", "NumCPUs=4", "MinElevation=15", "GPS=1", "GLONASS=0",
       "ApplyAntennaDirectPattern=1", "RawSievePath=RawSieve.dll", "Meteo.Mode=1", "Meteo.Temperature=20.000000",
       "Meteo.Pressure=1013.250000", "Meteo.Height=0.000000", "Meteo.Humidity=50.000000", "Meteo.TropoModel=3",
       "Meteo.EstimateTropo=0", "NumFiles=2", "NumPoints=3", "NumOccups=2", "NumAntennas=1", "NumVectors=1",
       "EnginePath=static.eng", "ResultPath=" + (folder.path() / "res_static.rxd").string(), "ProcessMode=Auto"},
      {"[FILE:1]", "Name=" + folder.File("1.rxd")},
      {"[FILE:2]", "Name=" + folder.File("2.rxd")},
      {"[POINT:1]", "Name=0759", "PosX=-3976219.4089", "PosY=3382372.6534", "PosZ=3652512.7713",
       "PosRMS=0.000001", "Type=0"},
      {"[POINT:2]", "Name=3040", "PosX=12.78", "PosY=12", "PosZ=-5", "PosRMS=1", "Type=1"},
      {"[POINT:3]", "Name=spare"},
      {"[OCCUP:1]", "Name=0759", "Point=1", "File=1", "Antenna=1", "OffsetL1_N=0.000000", "OffsetL1_E=0.000000",
       "OffsetL1_U=1.546663", "Start=" + DayTime(0, 0, 0, 5), "End=" + DayTime(0, 59, 30, 5)},
      {"[OCCUP:2]", "Name=3040", "Point=2", "File=2", "OffsetL1_N=0.010000", "OffsetL1_E=-0.020000",
       "OffsetL1_U=0.000000", "Start=" + DayTime(0, 0, 0), "End=" + DayTime(0, 59, 29, 996)},
      {"[ANTENNA:1]", "Name=TRM29659.00", "OffsetL2_E=0.000000", "OffsetL2_N=0.000000", "OffsetL2_U=0.000000"},
      {"[VECTOR:1]", "Points=1,2", "Occup=1,2"},
  };
}

TEST(TaskReading, StaticTaskGivesItsJobPointsOccupationsAndOneVectorUnit) {
  TempFolder folder;
  std::string error;
  auto task = ReadTask(TaskTextOf(StaticTask(folder)), &error);
  ASSERT_TRUE(task) << error;
  EXPECT_EQ(task->job.type, 1);
  EXPECT_EQ(task->job.num_cpus, 4);
  EXPECT_EQ(task->job.process_mode, "Auto");
  EXPECT_TRUE(task->job.meteo_given);
  EXPECT_FALSE(task->job.glonass);
  EXPECT_FALSE(task->antenna_values_unused);
  ASSERT_TRUE(task->points.at(2).position);
  EXPECT_EQ((*task->points.at(2).position)[0], 12.78);
  EXPECT_FALSE(task->points.at(3).position);
  EXPECT_EQ(task->occupations.at(1).start, kDay + 5);
  EXPECT_EQ(task->occupations.at(1).end, kDay + 3570005);

  const auto units = MakeWorkUnits(*task);
  ASSERT_EQ(units.size(), 1u);
  const WorkUnit& unit = units[0];
  EXPECT_EQ(unit.Name(), "vector-1");
  EXPECT_EQ(unit.failure, 0u);
  EXPECT_EQ(unit.base_file, task->files.at(1).name);
  EXPECT_EQ(unit.rover_file, task->files.at(2).name);
  EXPECT_EQ(unit.base_offset_neu[2], 1.546663);
  EXPECT_EQ(unit.rover_offset_neu[0], 0.01);
  EXPECT_EQ(unit.rover_offset_neu[1], -0.02);
  // The common span: the later start and the earlier last epoch.
  EXPECT_EQ(unit.start, kDay + 5);
  EXPECT_EQ(unit.end, kDay + 3569996);
  ASSERT_TRUE(unit.base_position);
  EXPECT_EQ((*unit.base_position)[0], -3976219.4089);
  ASSERT_TRUE(unit.length_m);
  EXPECT_TRUE(unit.messages.empty());
}

TEST(TaskReading, ReadsTextsWithBareLineFeedsSectionsInAnyOrderAndUnknownKeys) {
  TempFolder folder;
  Sections sections = StaticTask(folder);
  std::rotate(sections.begin(), sections.begin() + 4, sections.end());
  sections[0].push_back("SomethingNew=7");
  std::string text = TaskTextOf(sections);
  std::erase(text, '\r');
  std::string error;
  auto task = ReadTask(text, &error);
  ASSERT_TRUE(task) << error;
  EXPECT_EQ(MakeWorkUnits(*task).size(), 1u);
}

struct Refusal {
  const char* what;
  std::function<void(Sections&, const TempFolder&)> change;
  const char* error_part;
};

class RefusedTask : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedTask, IsNotRead) {
  TempFolder folder;
  Sections sections = StaticTask(folder);
  GetParam().change(sections, folder);
  std::string error;
  EXPECT_FALSE(ReadTask(TaskTextOf(sections), &error));
  EXPECT_NE(error.find(GetParam().error_part), std::string::npos) << error;
}

void SetKey(Sections& sections, size_t section, const std::string& key, const std::string& value) {
  for (auto& line : sections[section]) {
    if (line.starts_with(key + "=")) line = key + "=" + value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, RefusedTask,
    ::testing::Values(
        Refusal{"NoJob", [](Sections& s, const TempFolder&) { s.erase(s.begin()); }, "no [JOB]"},
        Refusal{"TypeFour", [](Sections& s, const TempFolder&) { SetKey(s, 0, "Type", "4"); }, "Type"},
        Refusal{"NoType",
                [](Sections& s, const TempFolder&) { std::erase(s[0], std::string("Type=1")); }, "Type"},
        Refusal{"FilesMiscounted", [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumFiles", "3"); },
                "NumFiles=3"},
        Refusal{"PointsMiscounted", [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumPoints", "2"); },
                "NumPoints"},
        Refusal{"OccupationsMiscounted", [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumOccups", "1"); },
                "NumOccups"},
        Refusal{"AntennasMiscounted",
                [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumAntennas", "0"); }, "NumAntennas"},
        Refusal{"FewerVectorsThanSections",
                [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumVectors", "0"); }, "NumVectors"},
        Refusal{"MissingFile",
                [](Sections& s, const TempFolder& f) {
                  s[2][1] = "Name=" + (f.path() / "gone.rxd").string();
                },
                "does not exist"},
        Refusal{"OccupationOnUnknownFile", [](Sections& s, const TempFolder&) { SetKey(s, 6, "File", "9"); },
                "names file 9"},
        Refusal{"MalformedStart", [](Sections& s, const TempFolder&) { SetKey(s, 6, "Start", "9218"); },
                "Start"},
        Refusal{"MillisecondsPastTheDay",
                [](Sections& s, const TempFolder&) { SetKey(s, 6, "End", "9218:86400000"); }, "End"},
        Refusal{"OnePointVector", [](Sections& s, const TempFolder&) { SetKey(s, 9, "Points", "1"); },
                "two points"},
        Refusal{"BadCount", [](Sections& s, const TempFolder&) { SetKey(s, 0, "NumFiles", "two"); },
                "NumFiles=two"},
        Refusal{"SectionTwice", [](Sections& s, const TempFolder&) { s.push_back(s[1]); }, "twice"},
        Refusal{"BadHeader", [](Sections& s, const TempFolder&) { s[1][0] = "[FILE:one]"; }, "header"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.what; });

TEST(TaskReading, CountsOfVectorsMayCoverMoreThanTheTaskCarries) {
  // The counts include the job's stop-and-go vectors and those given to RTK.
  TempFolder folder;
  Sections sections = StaticTask(folder);
  SetKey(sections, 0, "NumVectors", "5");
  std::string error;
  EXPECT_TRUE(ReadTask(TaskTextOf(sections), &error)) << error;
}

TEST(WorkUnits, EachSideIsProcessedFromItsLongestOccupationAndTheOthersAreNamed) {
  TempFolder folder;
  Sections sections = StaticTask(folder);
  SetKey(sections, 0, "NumOccups", "4");
  // A short second occupation of the rover in the base's file, and one on
  // the spare point.
  sections.insert(sections.begin() + 8, {"[OCCUP:3]", "Name=3040 2", "Point=2", "File=1", "Start=" + DayTime(0, 10, 0),
                                         "End=" + DayTime(0, 20, 0)});
  sections.insert(sections.begin() + 9, {"[OCCUP:4]", "Name=spare", "Point=3", "File=1", "Start=" + DayTime(0, 0, 0),
                                         "End=" + DayTime(0, 20, 0)});
  SetKey(sections, 11, "Occup", "1,2,3,4");
  std::string error;
  auto task = ReadTask(TaskTextOf(sections), &error);
  ASSERT_TRUE(task) << error;
  const auto units = MakeWorkUnits(*task);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].rover_file, task->files.at(2).name);
  ASSERT_EQ(units[0].messages.size(), 2u);
  EXPECT_NE(units[0].messages[0].find("occupation 4 (spare) stands on neither point"), std::string::npos);
  EXPECT_NE(units[0].messages[1].find("occupation 3 (3040 2) of the rover is not used"), std::string::npos);
  EXPECT_NE(units[0].messages[1].find("from occupation 2 (3040)"), std::string::npos);
}

TEST(WorkUnits, ReOccupationNumbersPickTheSide) {
  TempFolder folder;
  Sections sections = StaticTask(folder);
  // Point 3 is the first re-occupation number of point 2.
  SetKey(sections, 7, "Point", "3");
  SetKey(sections, 9, "Points", "1,3");
  std::string error;
  auto task = ReadTask(TaskTextOf(sections), &error);
  ASSERT_TRUE(task) << error;
  const auto units = MakeWorkUnits(*task);
  EXPECT_EQ(units[0].failure, 0u);
  EXPECT_EQ(units[0].rover_file, task->files.at(2).name);
  // The re-occupation section has no coordinates: no length.
  EXPECT_FALSE(units[0].length_m);
}

TEST(WorkUnits, VectorsWithoutCommonTimeOrWithoutABaseOccupationAreNotSolved) {
  TempFolder folder;
  {
    Sections sections = StaticTask(folder);
    SetKey(sections, 7, "Start", DayTime(1, 0, 0));
    SetKey(sections, 7, "End", DayTime(2, 0, 0));
    std::string error;
    auto units = MakeWorkUnits(*ReadTask(TaskTextOf(sections), &error));
    EXPECT_EQ(units[0].failure, kNoRelativeSolution);
    EXPECT_NE(units[0].messages.back().find("no time in common"), std::string::npos);
  }
  {
    Sections sections = StaticTask(folder);
    SetKey(sections, 9, "Occup", "2");
    std::string error;
    auto units = MakeWorkUnits(*ReadTask(TaskTextOf(sections), &error));
    EXPECT_EQ(units[0].failure, kNoRelativeSolution);
    EXPECT_NE(units[0].messages.back().find("no occupation of the base point"), std::string::npos);
  }
}

TEST(WorkUnits, KinematicFansRunTheRoverFileAgainstTheBasePointsLongestOccupation) {
  TempFolder folder;
  Sections sections = StaticTask(folder);
  SetKey(sections, 0, "Type", "3");
  std::erase(sections[0], std::string("NumVectors=1"));
  sections[0].push_back("NumFans=1");
  // The rover file holds a kinematic segment without point.
  sections[7] = {"[OCCUP:2]", "Name=30400920.05o", "File=2", "OffsetL1_N=0.000000", "OffsetL1_E=0.000000",
                 "OffsetL1_U=2.000000", "Start=" + DayTime(0, 10, 0), "End=" + DayTime(1, 10, 0)};
  sections[9] = {"[FAN:1]", "Point=1", "Rover=2"};
  std::string error;
  auto task = ReadTask(TaskTextOf(sections), &error);
  ASSERT_TRUE(task) << error;
  const auto units = MakeWorkUnits(*task);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].Name(), "fan-1");
  EXPECT_EQ(units[0].base_file, task->files.at(1).name);
  EXPECT_EQ(units[0].rover_file, task->files.at(2).name);
  EXPECT_EQ(units[0].rover_offset_neu[2], 2.0);
  EXPECT_EQ(units[0].start, kDay + 600000);
  EXPECT_EQ(units[0].end, kDay + 3570005);
}

TEST(WorkUnits, RawFilterTaskMakesOneUnitPerOccupationEndingBeforeItsEnd) {
  TempFolder folder;
  const Sections sections = {
      {"[JOB]", "Name=survey.kvp", "RunRawFilterOnly=1", "ResultPath=" + (folder.path() / "result.rxd").string(),
       "NumFiles=1", "NumPoints=2", "NumOccups=3", "EnginePath=static.eng", "RawSievePath=RawSieve.dll"},
      {"[FILE:1]", "Name=" + folder.File("1.rxd")},
      {"[POINT:1]", "Name=0759"},
      {"[POINT:2]", "Name=A"},
      {"[OCCUP:1]", "Name=07590920.05o", "Point=1", "File=1", "Start=" + DayTime(0, 0, 0),
       "End=" + DayTime(0, 30, 0)},
      {"[OCCUP:2]", "Name=07590920.05o 2", "Point=1", "File=1", "Start=" + DayTime(0, 30, 0),
       "End=" + DayTime(0, 40, 0)},
      {"[OCCUP:3]", "Name=07590920.05o 3", "File=1", "Start=" + DayTime(0, 40, 0), "End=" + DayTime(1, 0, 0)},
  };
  std::string error;
  auto task = ReadTask(TaskTextOf(sections), &error);
  ASSERT_TRUE(task) << error;
  const auto units = MakeWorkUnits(*task);
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].Name(), "occup-2");
  EXPECT_EQ(units[1].start, kDay + 1800000);
  EXPECT_EQ(units[1].end, kDay + 2400000 - 1);
  EXPECT_TRUE(units[2].base_file.empty());
}

}  // namespace
}  // namespace kvproccore
