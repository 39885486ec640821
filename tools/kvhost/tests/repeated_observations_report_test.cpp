// The repeated-observations report, as kvhost runs it, on the sample survey
// whose total-station set-up names a station no point of the job has (its
// station is a link by name: a point renamed or deleted, an import that
// names another). The GNSS vector measured both ways is a repeated group,
// so the report walks every row it read. The set-up left out is the run's
// one warning (exit 3).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

// The sample job made ready for the report (one set-up whose station no
// point has, the vector measured both ways), the report file and the
// application folder with the report resources an installation brings (the
// item's style sheet among them).
class KvhostRepeatedObservationsReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    for (const char* module : {"Report", "RepeatObsReport"}) ASSERT_TRUE(scratch_->Register(module)) << module;
    const std::string sample = std::string(KV_TEST_DATA_DIR) + "/../samples/survey-0759-3040.xml";
    const std::string steps[] = {
        "import --filter Korvel.ExchangeXMLImport '" + sample + "' --save job.kvp",
        "project set job.kvp job.kvp --force --select StaticVector: --add-reversed",
        // Plain shots (kind 0), which the report reads as they are.
        "project set job.kvp job.kvp --force --select TsObservation:STN1 --value 73=0",
        "project set job.kvp job.kvp --force --select TsOccupation: --value 2=STN7",
    };
    for (const std::string& step : steps) {
      const Outcome o = scratch_->Run("--quiet " + step);
      ASSERT_EQ(o.exit_code, 0) << step << "\n" << o.err << o.out;
    }
    std::filesystem::create_directories(scratch_->Path("korvel"));
    scratch_->WriteFile("korvel/reports.yff", kReportsFile);
    const std::filesystem::path app = scratch_->Path("app");
    std::filesystem::create_directories(app / "reports");
    std::filesystem::copy(std::string(KV_TEST_DATA_DIR) + "/../reports/resources", app / "reports");
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static Outcome Report(const std::string& out, const std::string& job = "job.kvp") {
    setenv("KV_APP_DIR", scratch_->Path("app").c_str(), 1);
    const Outcome run = scratch_->Run("--quiet report --job " + job + " --report 'Survey report' --out " + out);
    unsetenv("KV_APP_DIR");
    return run;
  }

  // A report of the job made whole but for the set-up whose station cannot
  // be found, which it names in its one warning.
  static void ExpectMadeWithoutTheSetUp(const Outcome& run) {
    EXPECT_EQ(run.exit_code, 3) << run.err << run.out;
    EXPECT_EQ(kvhost_test::WarningLines(run.err),
              std::vector<std::string>{"kvhost: warning: Survey report: The shots of the set-up on STN7 are left out "
                                       "of the report: its station cannot be found"});
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostRepeatedObservationsReport::scratch_;

TEST_F(KvhostRepeatedObservationsReport, ASetUpWhoseStationCannotBeFoundIsLeftOutWithALogLine) {
  ASSERT_TRUE(Has(scratch_->Run("--quiet project dump job.kvp").out, "TsObservation\tSTN7\t")) << "the station by name";
  const Outcome run = Report("survey.html");
  ExpectMadeWithoutTheSetUp(run);
  EXPECT_TRUE(Has(run.out, "5 warning\tThe shots of the set-up on STN7 are left out of the report: its station cannot be found"))
      << run.out;
  const std::string html = kvhost_test::ReadWholeFile(scratch_->Path("survey.html"));
  EXPECT_TRUE(Has(html, "><bdi>0759</bdi>-<bdi>3040</bdi>(")) << html;
  EXPECT_TRUE(Has(html, "><bdi>3040</bdi>-<bdi>0759</bdi>(")) << html;
  for (const char* target : {"3040", "T1", "T2", "T3"})
    EXPECT_FALSE(Has(html, std::string("-<bdi>") + target + "</bdi>( Station #")) << "a shot from nowhere: " << target;
}

// A point's name that a report cannot hold (the noncharacter U+FFFE) is
// shown without it, and the run says which name lost what, beside its other
// warning (exit 3).
TEST_F(KvhostRepeatedObservationsReport, ANameTheReportCannotHoldIsShownWithoutWhatItLostAndSaidSo) {
  const Outcome renamed = scratch_->Run("--quiet project set job.kvp odd.kvp --force --select Point:3040 --value " +
                                        kvhost_test::Quote("1=x\uFFFE_8"));
  ASSERT_EQ(renamed.exit_code, 0) << renamed.err;
  const Outcome run = Report("odd.html", "odd.kvp");
  EXPECT_EQ(run.exit_code, 3) << run.err << run.out;
  EXPECT_EQ(kvhost_test::WarningLines(run.err),
            (std::vector<std::string>{"kvhost: warning: Survey report: The shots of the set-up on STN7 are left out "
                                      "of the report: its station cannot be found",
                                      "kvhost: warning: Survey report: characters a report cannot hold were left out "
                                      "of 1 text: Repeated observations Name 'x_8' (without U+FFFE)"}))
      << run.err;
  const std::string html = kvhost_test::ReadWholeFile(scratch_->Path("odd.html"));
  EXPECT_TRUE(Has(html, "><bdi>0759</bdi>-<bdi>x_8</bdi>(")) << html;
  EXPECT_FALSE(Has(html, "\uFFFE")) << html;
}

// The deviations' headings name the job's linear unit; a job that names
// none is in metres.
TEST_F(KvhostRepeatedObservationsReport, TheDeviationHeadingsNameTheJobsLinearUnit) {
  const Outcome feet = scratch_->Run("--quiet project set job.kvp feet.kvp --force --value 31=Feet");
  ASSERT_EQ(feet.exit_code, 0) << feet.err << feet.out;
  for (const auto& [job, unit] : {std::pair{"job.kvp", "Meters"}, {"feet.kvp", "Feet"}}) {
    const std::string out = std::string("units-") + unit + ".html";
    const Outcome run = Report(out, job);
    ExpectMadeWithoutTheSetUp(run);
    const std::string html = kvhost_test::ReadWholeFile(scratch_->Path(out));
    for (const char* heading : {"Dev N", "Dev E", "Dev U"})
      EXPECT_TRUE(Has(html, std::string(heading) + "(" + unit + ")")) << job << ": " << heading << "\n" << html;
    EXPECT_FALSE(Has(html, "Dev N()")) << job;
  }
}

// The report copies its style sheet into the temporary folder; kvhost gives
// the run a folder of its own there, so files of the same names that
// another program keeps in the temporary folder stay as they were, and
// nothing of the run is left behind.
TEST_F(KvhostRepeatedObservationsReport, TheRunLeavesTheTemporaryFolderAsItWas) {
  const std::filesystem::path temp = scratch_->Path("tmp");
  std::filesystem::create_directories(temp);
  scratch_->WriteFile("tmp/report.css", "another program's style sheet");
  scratch_->WriteFile("tmp/KORVEL2.gif", "another program's picture");
  const char* system_temp = std::getenv("TMPDIR");
  const std::string kept = system_temp != nullptr ? system_temp : "";
  setenv("TMPDIR", temp.c_str(), 1);
  const Outcome run = Report("temp.html");
  if (system_temp != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ExpectMadeWithoutTheSetUp(run);
  ASSERT_TRUE(Has(kvhost_test::ReadWholeFile(scratch_->Path("temp.html")), ">0759</bdi>-<bdi>3040</bdi>("))
      << "the report ran";
  EXPECT_EQ(kvhost_test::ReadWholeFile(scratch_->Path("tmp/report.css")), "another program's style sheet");
  EXPECT_EQ(kvhost_test::ReadWholeFile(scratch_->Path("tmp/KORVEL2.gif")), "another program's picture");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"KORVEL2.gif", "report.css"})) << "nothing of the run is left";
}

}  // namespace
