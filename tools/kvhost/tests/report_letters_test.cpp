// The names of a job as its reports show them, through `kvhost report`. A
// report is XML (XHTML, or the word processor's form of it): a control
// character, U+FFFE or a byte that is no UTF-8 cannot stand in it. The
// report is made without them and says which texts lost what, in one
// warning of each item (exit 3), as every export does; the letters of any
// script, their marks and directional controls are kept as they are, without
// a word. Every user text is isolated (a table cell or a heading
// dir="auto", a value in a line of text or a name beside another in a
// <bdi>), so that a control in it reorders nothing around it. Read back by
// outside readers: lxml (the judge beside this file) and pandoc.
#include <gtest/gtest.h>

#include <algorithm>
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

// One report's keys in the key file's text form: the project text (a line
// with each of three values set into it), the point summary (the demo's
// columns) and the repeated observations.
std::string ReportKeys(const std::string& name, int format, const std::string& command_id) {
  const std::string key = "K\tKorvel Tools Reports\t" + name;
  return key + "\n" + "V\tOutput Format\tB\t01000000040000000" + std::to_string(format) + "000000\n" +
         "V\tCommand ID\tB\t0100000004000000" + command_id + "\n" + key + "\t0\n" +
         "V\tCLSID\tS\t{70069CA9-EFBC-4432-9BC7-ED065F154FCF}\n"
         "V\tName\tS\tProject Report\n"
         "V\tTextTemplate\tS\tJob %PROJECT NAME% by %PROJECT SURVEYOR% (field crew), %PROJECT COMMENT% "
         "(checked)\\r\\n\n" +
         key + "\t1\n" +
         "V\tCLSID\tS\t{D721A03B-AEAC-4B8F-94C8-D00CF8727042}\n"
         "V\tColumns\tB\t0300000002000000d207d307d40731" + std::string(150, '0') + "\n"
         "V\tName\tS\tPoint Summary Report\n"
         "V\tSelection\tB\t030000000400000000000000\n" +
         key + "\t2\n" +
         "V\tCLSID\tS\t{4C5C5789-CE11-4CA7-8D78-57C82CC9A4CF}\n"
         "V\tName\tS\tRepeated Observations\n"
         "V\tReport Type\tB\t030000000100000000\n";
}

// The names a user may give, each as the report must show it: as it is, or
// without what XML cannot hold.
struct Name {
  std::string given;
  std::string shown;
};
const std::vector<Name> kNames = {
    {"x\xEF\xBF\xBE_8", "x_8"},                        // U+FFFE
    {"Q\x1B[31m2", "Q[31m2"},                           // an escape sequence
    {"bad\xFF" "name", "badname"},                      // a Latin-1 byte
    {"pay \u202E0001\u202C", "pay \u202E0001\u202C"},   // reads "pay 1000" in its own cell
    {"Stra\u00DFe", "Stra\u00DFe"},
    {"\u03A3\u03B7\u03BC\u03B5\u03AF\u03BF", "\u03A3\u03B7\u03BC\u03B5\u03AF\u03BF"},
    {"\u6D4B\u91CF\u70B9", "\u6D4B\u91CF\u70B9"},
    // Hebrew with niqqud and Arabic with harakat and Arabic-Indic digits.
    {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_3", "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_3"},
    {"\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F_\u0661\u0660",
     "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F_\u0661\u0660"},
};
// The sample survey's two stations, renamed: the vector measured both ways
// names them side by side in one cell of the repeated observations.
const std::string kBase = "\u05D2\u05B0\u05BC\u05D1\u05D5\u05BC\u05DC_\u05D0" "1";  // גְּבוּל_א1
const std::string kRover = "pay \u202E" "0002";  // an override never ended
// The job's own texts, set into the project text's line.
const std::string kSurveyor = "\u062F\u064E\u0627\u0648\u064F\u062F";  // دَاوُد
const std::string kComment = "note \u202E" "1000";                     // an override never ended
const std::string kJobFile = "Vermessung_\xE4.kvp";                     // a Latin-1 file name
const std::string kHtmlReport = "Bericht_\xE4";                          // a Latin-1 report name

std::string JsonText(const std::string& text) {
  std::string json = "\"";
  for (char c : text) json += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return json + "\"";
}
std::string JsonList(const std::vector<std::string>& texts) {
  std::string json = "[";
  for (const std::string& text : texts) json += (json.size() > 1 ? ", " : "") + JsonText(text);
  return json + "]";
}

class KvhostReportLetters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    for (const char* module : {"Report", "MemoReport", "PointSummary", "RepeatObsReport"})
      ASSERT_TRUE(scratch_->Register(module)) << module;
    std::string points;
    for (const Name& name : kNames) points += " --point " + Quote(name.given);
    const std::string steps[] = {
        "project new names.kvp" + points,
        "import --filter Korvel.ExchangeXMLImport " + Quote(kvhost_test::kSampleSurvey) + " --save " + Quote(kJobFile),
        "project set " + Quote(kJobFile) + " " + Quote(kJobFile) + " --force --select StaticVector: --add-reversed",
        "project set " + Quote(kJobFile) + " " + Quote(kJobFile) + " --force --select Point:0759 --value " +
            Quote("1=" + kBase),
        "project set " + Quote(kJobFile) + " " + Quote(kJobFile) + " --force --select Point:3040 --value " +
            Quote("1=" + kRover),
        "project set " + Quote(kJobFile) + " " + Quote(kJobFile) + " --force --value " +
            Quote("Surveyor=" + kSurveyor) + " --value " + Quote("Comment=" + kComment),
        "import --filter Korvel.KVProjectImportFilter names.kvp --into " + Quote(kJobFile),
    };
    for (const std::string& step : steps) {
      const Outcome o = scratch_->Run("--quiet " + step);
      ASSERT_EQ(o.exit_code, 0) << step << "\n" << o.err << o.out;
    }
    std::filesystem::create_directories(scratch_->Path("korvel"));
    scratch_->WriteFile("korvel/reports.yff", "kvkeys 1\nK\tKorvel Tools Reports\n" +
                                                  ReportKeys(kHtmlReport, 0, "51140000") +
                                                  ReportKeys("Names (Word)", 1, "52140000"));
    std::vector<std::string> cells;
    for (const Name& name : kNames) cells.push_back(name.shown);
    const std::string pairs = "[" + JsonList({kBase, kRover}) + ", " + JsonList({kRover, kBase}) + "]";
    const std::string titles = JsonList({"Project Report", "Point Summary Report", "Repeated Observations"});
    scratch_->WriteFile("expected.json", "{\"cells\": " + JsonList(cells) + ", \"inline\": " +
                                             JsonList({kSurveyor, kComment, "Vermessung_.kvp"}) +
                                             ", \"pairs\": " + pairs + ", \"titles\": " + titles + "}");
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static Outcome Report(const std::string& report, const std::string& out) {
    std::filesystem::remove(scratch_->Path(out));
    return scratch_->Run("--quiet report --job " + Quote(kJobFile) + " --report " + Quote(report) + " --out " + out);
  }

  // What the lxml judge finds amiss in the report (empty: nothing); `word`
  // for the word processor's form.
  static std::string Judged(const std::string& out, bool word = false) {
    const std::string judge = std::string(KV_TEST_DATA_DIR) + "/../tools/kvhost/tests/report_letters_judge.py";
    return kvhost_test::CommandOutput("/usr/bin/python3 " + Quote(judge) + (word ? " --word " : " ") +
                                      Quote(scratch_->Path(out)) + " " + Quote(scratch_->Path("expected.json")) +
                                      " 2>&1");
  }

  // The report as pandoc reads it, in plain text.
  static std::string Pandoc(const std::string& out) {
    return kvhost_test::CommandOutput("pandoc -f html -t plain --wrap=none " + Quote(scratch_->Path(out)) + " 2>&1");
  }

  // The warnings of a run of either form: one for each item that lost
  // something, naming the texts and what each lost; the names of every
  // script and the directional controls are not among them. `more`: the
  // run's other warnings.
  static void ExpectTheWarnings(const Outcome& run, const std::string& report, const std::vector<std::string>& more) {
    EXPECT_EQ(run.exit_code, 3) << run.err;
    const std::string said = "kvhost: warning: " + report + ": characters a report cannot hold were left out of ";
    std::vector<std::string> warnings = kvhost_test::WarningLines(run.err), points, others;
    for (const std::string& warning : warnings)
      (Has(warning, said + "3 texts: Point Summary Report Name ") ? points : others).push_back(warning);
    // The project text's value is named by what it is, not by the
    // placeholder the template holds in its place.
    std::vector<std::string> expected = {said + "1 text: Project Report project name 'Vermessung_.kvp' (without the "
                                                "byte 0xE4)"};
    expected.insert(expected.end(), more.begin(), more.end());
    std::sort(others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(others, expected) << run.err;
    ASSERT_EQ(points.size(), 1u) << run.err;
    for (const std::string& text : {std::string("Point Summary Report Name 'Q[31m2' (without U+001B)"),
                                    std::string("Point Summary Report Name 'badname' (without the byte 0xFF)"),
                                    std::string("Point Summary Report Name 'x_8' (without U+FFFE)")})
      EXPECT_TRUE(Has(points[0], text)) << text << "\n" << points[0];
    for (const std::string& kept : {"Stra\u00DFe", "\u6D4B\u91CF\u70B9", "\u05E9\u05B8\u05C1", "\u0645\u064F", "pay"})
      EXPECT_FALSE(Has(run.err, kept)) << kept;
    EXPECT_FALSE(Has(run.err, "%")) << "a placeholder shown as it stands:\n" << run.err;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostReportLetters::scratch_;

// The HTML report's name, a Latin-1 one here, heads it too.
TEST_F(KvhostReportLetters, AnHtmlReportSaysWhatItCannotHoldAndIsolatesEveryName) {
  const Outcome run = Report(kHtmlReport, "names.html");
  ExpectTheWarnings(run, "Bericht_\\xE4",
                    {"kvhost: warning: Bericht_\\xE4: characters a report cannot hold were left out of 1 text: "
                     "report name 'Bericht_' (without the byte 0xE4)"});
  EXPECT_TRUE(Has(run.out, "Report: names.html created. OK")) << run.out;
  EXPECT_EQ(Judged("names.html"), "");
  const std::string plain = Pandoc("names.html");
  for (const Name& name : kNames) EXPECT_TRUE(Has(plain, name.shown)) << name.shown << "\n" << plain;
  for (const std::string& text : {kBase, kRover, kSurveyor, kComment}) EXPECT_TRUE(Has(plain, text)) << text;
}

// The Word form is the same document in the word processor's dress: it
// loses the same characters, says so in the same words, and stays
// well-formed. A word processor knows no <bdi>: a name set beside other
// text stands between Unicode's isolate characters there.
TEST_F(KvhostReportLetters, AWordReportSaysTheSameAndStaysWellFormed) {
  const Outcome run = Report("Names (Word)", "names.doc");
  ExpectTheWarnings(run, "Names (Word)", {});
  EXPECT_TRUE(Has(run.out, "Report: names.doc created. OK")) << run.out;
  EXPECT_EQ(Judged("names.doc", true), "");
  const std::string plain = Pandoc("names.doc");
  for (const Name& name : kNames) EXPECT_TRUE(Has(plain, name.shown)) << name.shown << "\n" << plain;
  for (const std::string& text : {kSurveyor, kComment}) EXPECT_TRUE(Has(plain, text)) << text;
}

}  // namespace
