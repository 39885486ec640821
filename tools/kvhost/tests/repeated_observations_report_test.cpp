// The repeated-observations report, as kvhost runs it, on the sample survey
// whose total-station set-up names a station no point of the job has (its
// station is a link by name: a point renamed or deleted, an import that
// names another). The GNSS vector measured both ways is a repeated group,
// so the report walks every row it read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

// reports.yff in the key file's text form: "Survey report" (HTML, command
// 5201) with one item of the repeated-observations engine, "Report Type"
// 0 (total-station shots and GNSS vectors).
const char kReportsFile[] =
    "kvkeys 1\n"
    "K\tKorvel Tools Reports\n"
    "K\tKorvel Tools Reports\tSurvey report\n"
    "V\tOutput Format\tB\t010000000400000000000000\n"
    "V\tCommand ID\tB\t010000000400000051140000\n"
    "K\tKorvel Tools Reports\tSurvey report\t0\n"
    "V\tCLSID\tS\t{4C5C5789-CE11-4CA7-8D78-57C82CC9A4CF}\n"
    "V\tName\tS\tRepeated observations\n"
    "V\tReport Type\tB\t030000000100000000\n";

TEST(KvhostRepeatedObservationsReport, ASetUpWhoseStationCannotBeFoundIsLeftOutWithALogLine) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  for (const char* module : {"Report", "RepeatObsReport"}) ASSERT_TRUE(scratch.Register(module)) << module;
  const std::string sample = std::string(KV_TEST_DATA_DIR) + "/../samples/survey-0759-3040.xml";
  const std::string steps[] = {
      "import --filter Korvel.ExchangeXMLImport '" + sample + "' --save job.kvp",
      "project set job.kvp job.kvp --force --select StaticVector: --add-reversed",
      // Plain shots (kind 0), which the report reads as they are.
      "project set job.kvp job.kvp --force --select TsObservation:STN1 --value 73=0",
      "project set job.kvp job.kvp --force --select TsOccupation: --value 2=STN7",
  };
  for (const std::string& step : steps) {
    const Outcome o = scratch.Run("--quiet " + step);
    ASSERT_EQ(o.exit_code, 0) << step << "\n" << o.err << o.out;
  }
  ASSERT_TRUE(Has(scratch.Run("--quiet project dump job.kvp").out, "TsObservation\tSTN7\t")) << "the station by name";

  std::filesystem::create_directories(scratch.Path("korvel"));
  scratch.WriteFile("korvel/reports.yff", kReportsFile);
  // The application folder with the report resources an installation
  // brings (the item's style sheet among them).
  const std::filesystem::path app = scratch.Path("app");
  std::filesystem::create_directories(app / "reports");
  std::filesystem::copy(std::string(KV_TEST_DATA_DIR) + "/../reports/resources", app / "reports");
  setenv("KV_APP_DIR", app.c_str(), 1);
  const Outcome run = scratch.Run("--quiet report --job job.kvp --report 'Survey report' --out survey.html");
  unsetenv("KV_APP_DIR");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  EXPECT_TRUE(Has(run.out, "4 error\tThe shots of the set-up on STN7 are left out of the report: its station cannot be found"))
      << run.out;
  const std::string html = kvhost_test::ReadWholeFile(scratch.Path("survey.html"));
  EXPECT_TRUE(Has(html, ">0759-3040(")) << html;
  EXPECT_TRUE(Has(html, ">3040-0759(")) << html;
  for (const char* target : {"3040", "T1", "T2", "T3"})
    EXPECT_FALSE(Has(html, std::string("-") + target + "( Station #")) << "a shot from nowhere: " << target;
}

}  // namespace
