// User reports are named in any script, and their names are unique whatever
// the case of their letters: the configuration dialog gives a new name that
// equals another but for case a number of its own, and `kvhost report
// --report` finds a name in any case, its letters typed as one character or
// as a base and its marks. Names stored equal but for case (a
// reports file from before) are both kept: the exact name chooses one, and
// a name that matches both only whatever the case is refused, naming both.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;

// reports.yff in the key file's text form: each report HTML, with one item
// of the test engine, under a command id of its own.
std::string ReportsFile(const std::vector<std::string>& names) {
  std::string text = "kvkeys 1\nK\tKorvel Tools Reports\n";
  int command_id = 5201;
  for (const std::string& name : names) {
    char id[9];
    std::snprintf(id, sizeof id, "%02X%02X0000", command_id & 0xFF, command_id >> 8);
    ++command_id;
    const std::string key = "K\tKorvel Tools Reports\t" + name;
    text += key + "\n";
    text += "V\tOutput Format\tB\t010000000400000000000000\n";
    text += "V\tCommand ID\tB\t0100000004000000" + std::string(id) + "\n";
    text += key + "\t0\n";
    text += "V\tCLSID\tS\t{C7A10000-0000-4000-8000-000000000010}\n";
    text += "V\tName\tS\tPoint list\n";
  }
  return text;
}

class KvhostReportNames : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("Report"));
    ASSERT_TRUE(scratch_->Register("kvtest_reportengines"));
    ASSERT_EQ(scratch_->Run("--quiet project new job.kvp --point 0759").exit_code, 0);
    std::filesystem::create_directories(scratch_->Path("korvel"));
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  // The user's reports file holds `names`, and no others.
  static void MakeReports(const std::vector<std::string>& names) {
    scratch_->WriteFile("korvel/reports.yff", ReportsFile(names));
  }
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostReportNames::scratch_;

// The title of the report that `kvhost report --report asked` makes; empty
// (and the failure noted) when it makes none.
std::string TitleOfReport(const Scratch& scratch, const std::string& asked) {
  static int run = 0;
  const std::string out = "report-" + std::to_string(++run) + ".html";
  const Outcome o = scratch.Run("--quiet report --job job.kvp --report " + Quote(asked) + " --out " + out);
  EXPECT_EQ(o.exit_code, 0) << asked << "\n" << o.err;
  const std::string html = kvhost_test::ReadWholeFile(scratch.Path(out));
  const size_t start = html.find("<title>"), end = html.find("</title>");
  if (start == std::string::npos || end == std::string::npos) return {};
  return html.substr(start + 7, end - start - 7);
}

TEST_F(KvhostReportNames, ANameIsFoundWhateverTheCaseOfItsLettersInEveryScript) {
  Scratch& scratch = *scratch_;
  MakeReports({"Αναφορά Süd", "Straßenbericht", "测量报告", "Survey report"});
  const struct {
    std::string asked;
    std::string runs;
  } cases[] = {
      {"αναφορά süd", "Αναφορά Süd"},
      {"ΑΝΑΦΟΡΆ SÜD", "Αναφορά Süd"},
      {"STRAßENBERICHT", "Straßenbericht"},
      {"测量报告", "测量报告"},
      {"survey REPORT", "Survey report"},
      // ά typed as α and a combining acute.
      {"\u03B1\u03BD\u03B1\u03C6\u03BF\u03C1\u03B1\u0301 s\u00FCd", "Αναφορά Süd"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleOfReport(scratch, c.asked), c.runs) << c.asked;

  // Letters that differ in more than case are other letters.
  for (const std::string asked : {"αναφορα süd", "STRASSENBERICHT"}) {
    const Outcome o = scratch.Run("--quiet report --job job.kvp --report " + Quote(asked) + " --out none.html");
    EXPECT_EQ(o.exit_code, 2) << asked << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "no user report has this name")) << asked << "\n" << o.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("none.html"))) << asked;
  }
}

TEST_F(KvhostReportNames, NamesStoredEqualButForCaseAreBothKeptAndOnlyTheExactNameChoosesOne) {
  Scratch& scratch = *scratch_;
  MakeReports({"Αναφορά Süd", "ΑΝΑΦΟΡΆ SÜD", "Survey report"});
  EXPECT_EQ(TitleOfReport(scratch, "Αναφορά Süd"), "Αναφορά Süd");
  EXPECT_EQ(TitleOfReport(scratch, "ΑΝΑΦΟΡΆ SÜD"), "ΑΝΑΦΟΡΆ SÜD");
  EXPECT_EQ(TitleOfReport(scratch, "SURVEY REPORT"), "Survey report");

  for (const std::string asked : {"αναφορά süd"}) {
    const Outcome o = scratch.Run("--quiet report --job job.kvp --report " + Quote(asked) + " --out none.html");
    EXPECT_EQ(o.exit_code, 2) << asked << "\n" << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: " + asked + ": cannot run the report: 2 user reports have this name whatever "
                           "the case of its letters, 'Αναφορά Süd' and 'ΑΝΑΦΟΡΆ SÜD': give one as it is written (0x80070057)\n"))
        << o.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("none.html"))) << asked;
  }

  // The configuration dialog opened and closed keeps both as they are.
  scratch.WriteFile("close.txt", "Report Configuration -> Close\n");
  const Outcome closed = scratch.Run("--quiet run --command Korvel.Report.1:0 --job job.kvp --answers close.txt");
  ASSERT_EQ(closed.exit_code, 0) << closed.err;
  const std::string stored = kvhost_test::ReadWholeFile(scratch.Path("korvel/reports.yff"));
  for (const char* name : {"Αναφορά Süd", "ΑΝΑΦΟΡΆ SÜD", "Survey report"})
    EXPECT_TRUE(Has(stored, std::string("K\tKorvel Tools Reports\t") + name + "\n")) << name << "\n" << stored;
}

TEST_F(KvhostReportNames, TheConfigurationDialogNumbersANewNameEqualToAnotherButForCase) {
  Scratch& scratch = *scratch_;
  MakeReports({"Αναφορά Süd", "Straßenbericht", "测量报告"});
  scratch.WriteFile("answers.txt",
                    "Report Configuration -> New report\n"
                    "Report Configuration -> #1008=αναφορά süd\n"
                    "Report Configuration -> New report\n"
                    "Report Configuration -> #1008=STRAßENBERICHT\n"
                    "Report Configuration -> New report\n"
                    "Report Configuration -> #1008=测量报告\n"
                    "Report Configuration -> New report\n"
                    "Report Configuration -> #1008=Αναφορά Nord\n"
                    "Report Configuration -> Close\n");
  const Outcome run = scratch.Run("--quiet run --command Korvel.Report.1:0 --job job.kvp --answers answers.txt");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string stored = kvhost_test::ReadWholeFile(scratch.Path("korvel/reports.yff"));
  for (const char* name : {"Αναφορά Süd", "Straßenbericht", "测量报告", "αναφορά süd (2)", "STRAßENBERICHT (2)",
                           "测量报告 (2)", "Αναφορά Nord"})
    EXPECT_TRUE(Has(stored, std::string("K\tKorvel Tools Reports\t") + name + "\n")) << name << "\n" << stored;
  for (const char* name : {"αναφορά süd", "STRAßENBERICHT"})
    EXPECT_FALSE(Has(stored, std::string("K\tKorvel Tools Reports\t") + name + "\n")) << name << "\n" << stored;
}

}  // namespace
