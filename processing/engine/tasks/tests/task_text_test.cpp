// The pieces of a task text: numbers, positions, names, times, the
// processor count and the engine of a session.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processing/engine/tasks/task_text.h"
#include "processing/engine/tasks/task_writer.h"

namespace {

TEST(TaskNumbers, FixedValuesHaveSixDecimalsAndNeverANonFiniteText) {
  EXPECT_EQ(FormatTaskFixed(1.5466629), "1.546663");
  EXPECT_EQ(FormatTaskFixed(-0.002), "-0.002000");
  EXPECT_EQ(FormatTaskFixed(1013.2), "1013.200000");
  EXPECT_EQ(FormatTaskFixed(std::nan("")), "0.000000");
  EXPECT_EQ(FormatTaskFixed(std::numeric_limits<double>::infinity()), "0.000000");
}

TEST(TaskNumbers, PositionsKeepAtMostFiveDecimalsWithoutTrailingZeros) {
  EXPECT_EQ(FormatTaskPosition(12.78), "12.78");
  EXPECT_EQ(FormatTaskPosition(12.0), "12");
  EXPECT_EQ(FormatTaskPosition(-3957198.997), "-3957198.997");
  EXPECT_EQ(FormatTaskPosition(0.123456), "0.12346");
}

TEST(TaskNames, LineBreaksAreLeftOutOfValues) {
  EXPECT_EQ(TaskValueText("Job\r\n[FILE:9]\rName=x\n"), "Job[FILE:9]Name=x");
}

TEST(TaskTimes, DaysAndMillisecondsOfTheDayToTheNearestMillisecond) {
  constexpr uint32_t kDay9191 = 9191u * 86400u;
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(kDay9191 + 3599, 996000000)), "9191:3599996");
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(kDay9191 + 3599, 995999700)), "9191:3599996") << "29.9959997 is .996";
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(kDay9191 + 86399, 999600000)), "9192:0") << "rounding carries into the day";
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(kDay9191 + 3600, 0), 30000), "9191:3570000") << "End is 7 less 79";
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(kDay9191, 0), 1), "9190:86399999");
  EXPECT_EQ(FormatTaskTime(TGPSTimeNS(0, 0), 5), "0:0") << "never before the GPS epoch";
}

TEST(TaskText, TheExportedFileIsNamedByTheRunFolderAndItsNumber) {
  EXPECT_EQ(ExportFileName("/tmp/SOL1A2F.tmp/", 3), "/tmp/SOL1A2F.tmp/3.rxd");
}

TEST(TaskText, SectionsAfterTheFirstFollowAnEmptyLine) {
  TTaskText text;
  text.Section("JOB");
  text.Key("Type", 1);
  text.Section("FILE", 1);
  text.Key("Name", "x");
  text.KeyFixed("V", 2);
  EXPECT_EQ(text.Text(), "[JOB]\r\nType=1\r\n\r\n[FILE:1]\r\nName=x\r\nV=2.000000\r\n");
}

TEST(EngineModeNames, EachModeOfTheCoreHasItsName) {
  const char* names[] = {"Auto", "L1 & L2", "L1 Only", "L2 Only", "L1c", "Code Only",
                         "L1 + L2", "L1 - L2", "L1&L2 c", "VLBL", "Wide Lane"};
  for (int mode = 0; mode <= 10; ++mode) EXPECT_EQ(EngineModeName(mode), names[mode]);
  EXPECT_EQ(EngineModeName(11), "");
  EXPECT_EQ(EngineModeName(-1), "");
}

TEST(SessionEngineModes, AStopAndGoTaskOnShortVectorsTakesL1AndL2ForAuto) {
  TProcJob job;
  TEngineModes modes;
  modes.static_mode = 4;
  modes.kinematic_mode = 5;
  EXPECT_EQ(SessionEngineMode(job, modes, kTaskStatic), 4);
  EXPECT_EQ(SessionEngineMode(job, modes, kTaskKinematic), 5);
  EXPECT_EQ(SessionEngineMode(job, modes, kTaskStopGo), 0) << "no stop-and-go vector, no longest one";
  job.stop_go_vectors.emplace(TOrderedObject{}, TProcVector{});
  for (auto [longest, mode] : {std::pair{9999.9, 1}, {10000.0, 0}, {std::numeric_limits<double>::max(), 0}}) {
    job.longest_stop_go_vector = longest;
    EXPECT_EQ(SessionEngineMode(job, modes, kTaskStopGo), mode) << longest;
    EXPECT_EQ(EngineModeName(SessionEngineMode(job, modes, kTaskStopGo)), mode == 1 ? "L1 & L2" : "Auto");
  }
  modes.stop_go_mode = 7;
  job.longest_stop_go_vector = 10;
  EXPECT_EQ(SessionEngineMode(job, modes, kTaskStopGo), 7);
}

}  // namespace
