// The raw-filter task of one file: occupations numbered in the file's
// order, their points in the order first met, judged by configparser.
#include <gtest/gtest.h>

#include "processing/engine/job/tests/job_fixture.h"
#include "processing/engine/tasks/raw_filter_task.h"
#include "processing/engine/tasks/tests/task_judge.h"

namespace {

using RawFilterTask = JobTest;

TEST_F(RawFilterTask, PointsAreNumberedAsFirstMetAndWrittenInNameOrder) {
  auto zulu = Point("ZULU"), alpha = Point("ALPHA");
  auto source = Source("site.05o");
  // In the file's order: two occupations on ZULU, then one on ALPHA, then a
  // moving rover without a point.
  auto first = Occupation({.name = "site.05o", .point = zulu.Get(), .source = source.Get(), .start = 0, .end = 600});
  auto second = Occupation({.name = "site.05o 2", .point = zulu.Get(), .source = source.Get(), .start = 600,
                            .end = 1200});
  auto third = Occupation({.name = "site.05o 3", .point = alpha.Get(), .source = source.Get(), .start = 1200,
                           .end = 1800});
  auto moving = Occupation({.name = "site.05o 4", .source = source.Get(), .start = 1800, .end = 1830, .kind = 4});
  IPropertyObjectSet* group = index_.GetGroup(first.Get());
  ASSERT_EQ(group->count(), 4u);

  const TRawFilterTask task = WriteRawFilterTask(project_.Get(), group, run_folder_);
  ASSERT_EQ(task.occupations.size(), 4u);
  EXPECT_EQ(task.occupations[0].get(), first.Get());
  EXPECT_EQ(task.occupations[2].get(), third.Get());
  const TTaskTable table = {
      {"JOB",
       {{"Name", "/jobs/Sample Job.kvp"},
        {"RunRawFilterOnly", "1"},
        {"ResultPath", run_folder_ + "result.rxd"},
        {"NumFiles", "1"},
        {"NumPoints", "2"},
        {"NumOccups", "4"},
        {"EnginePath", "static.eng"},
        {"RawSievePath", "RawSieve.dll"}}},
      {"FILE:1", {{"Name", run_folder_ + "1.rxd"}}},
      {"POINT:2", {{"Name", "ALPHA"}}},
      {"POINT:1", {{"Name", "ZULU"}}},
      {"OCCUP:1", {{"Name", "site.05o"}, {"Point", "1"}, {"File", "1"}, {"Start", "9191:0"}, {"End", "9191:600000"}}},
      {"OCCUP:2",
       {{"Name", "site.05o 2"}, {"Point", "1"}, {"File", "1"}, {"Start", "9191:600000"}, {"End", "9191:1200000"}}},
      {"OCCUP:3",
       {{"Name", "site.05o 3"}, {"Point", "2"}, {"File", "1"}, {"Start", "9191:1200000"}, {"End", "9191:1800000"}}},
      {"OCCUP:4", {{"Name", "site.05o 4"}, {"File", "1"}, {"Start", "9191:1800000"}, {"End", "9191:1830000"}}},
  };
  EXPECT_TRUE(TaskAgreesWith(task.text, table));
}

TEST_F(RawFilterTask, OccupationSectionsGoByNameThenDurationThenStart) {
  auto source = Source("f.05o");
  auto late_short = Occupation({.name = "B", .source = source.Get(), .start = 900, .end = 960});
  auto early_long = Occupation({.name = "B", .source = source.Get(), .start = 0, .end = 600});
  auto a = Occupation({.name = "A", .source = source.Get(), .start = 1000, .end = 1300});
  const TRawFilterTask task = WriteRawFilterTask(project_.Get(), index_.GetGroup(a.Get()), run_folder_);
  // Numbers follow the file (by start): early_long 1, late_short 2, a 3.
  const size_t s3 = task.text.find("[OCCUP:3]"), s2 = task.text.find("[OCCUP:2]"), s1 = task.text.find("[OCCUP:1]");
  ASSERT_NE(s1, YString::npos);
  EXPECT_LT(s3, s2) << "A first";
  EXPECT_LT(s2, s1) << "of the two B, the shorter first";
  EXPECT_EQ(task.text.find("[POINT:"), YString::npos);
  EXPECT_NE(task.text.find("NumPoints=0\r\n"), YString::npos);
}

}  // namespace
