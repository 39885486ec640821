// `kvhost report` end to end: the report module and the test report-engine
// module registered, a job made by kvhost, and a reports file holding one
// report with one item of the test engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

// reports.yff in the key file's text form: "Survey report" (HTML, command
// 5201) with one item of the test engine named "Point list".
const char kReportsFile[] =
    "kvkeys 1\n"
    "K\tKorvel Tools Reports\n"
    "K\tKorvel Tools Reports\tSurvey report\n"
    "V\tOutput Format\tB\t010000000400000000000000\n"
    "V\tCommand ID\tB\t010000000400000051140000\n"
    "K\tKorvel Tools Reports\tSurvey report\t0\n"
    "V\tCLSID\tS\t{C7A10000-0000-4000-8000-000000000010}\n"
    "V\tName\tS\tPoint list\n";

int XmlLint(const std::string& file) {
  if (std::system("command -v xmllint > /dev/null") != 0) return -1;
  return std::system(("xmllint --noout '" + file + "'").c_str());
}

class KvhostReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("Report"));
    ASSERT_TRUE(scratch_->Register("kvtest_reportengines"));
    ASSERT_EQ(scratch_->Run("project new job.kvp --point 0759 --point 3040 --point 'P&1'").exit_code, 0);
    std::filesystem::create_directories(scratch_->Path("korvel"));
    scratch_->WriteFile("korvel/reports.yff", kReportsFile);
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  static Outcome Kvhost(const std::string& args) { return scratch_->Run(args); }
  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostReport::scratch_;

TEST_F(KvhostReport, WritesTheReportToTheOutputFileAndNeverOverIt) {
  const std::string out = scratch_->Path("survey.html");
  std::filesystem::remove(out);
  Outcome run = Kvhost("--quiet report --job job.kvp --report 'Survey report' --out survey.html");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "Report: survey.html created. OK")) << run.out;
  EXPECT_FALSE(Has(run.err, "not kept")) << run.err;
  const std::string html = kvhost_test::ReadWholeFile(out);
  for (const char* part : {"<title>Survey report</title>", "Point list", ">0759<", ">3040<", ">P&amp;1<"})
    EXPECT_TRUE(Has(html, part)) << part;
  const int lint = XmlLint(out);
  ASSERT_NE(lint, -1) << "xmllint is missing: install the Debian package libxml2-utils";
  EXPECT_EQ(lint, 0);

  run = Kvhost("--quiet report --job job.kvp --report 'Survey report' --out survey.html");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "survey.html: cannot write the report: the file exists")) << run.err;
  EXPECT_EQ(kvhost_test::ReadWholeFile(out), html);
}

// A stop signal that comes once the report is written whole does not
// undo the run: 130 would say that nothing was written. The signal is sent
// once the file is there (it appears under its name only whole) while
// kvhost waits to print the log, its standard output a full pipe.
TEST_F(KvhostReport, AStopSignalAfterTheReportIsWrittenEndsTheRunAsItWould) {
  const std::string out = scratch_->Path("late.html");
  std::filesystem::remove(out);
  std::unique_ptr<kvhost_test::Child> child =
      scratch_->StartWithOutputHeld("--quiet report --job job.kvp --report 'Survey report' --out late.html");
  ASSERT_TRUE(child);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(out)) << child->Finish().err;
  ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
  // Whatever kvhost says of the signal, it says before it ends, and it
  // cannot end before its output is read.
  ASSERT_TRUE(child->WaitForError("SIGINT", 60)) << child->err();
  const Outcome run = child->Finish();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.err, "kvhost: SIGINT came after late.html was written: it is kept\n")) << run.err;
  EXPECT_FALSE(Has(run.err, "stopped")) << run.err;
  EXPECT_TRUE(Has(run.out, "Report: late.html created. OK")) << run.out;
  const std::string html = kvhost_test::ReadWholeFile(out);
  EXPECT_TRUE(Has(html, ">3040<")) << html;
  EXPECT_EQ(XmlLint(out), 0);
}

// A report's file may take the longest name the system allows: the
// temporary file it is written under beside it has a name that fits.
TEST_F(KvhostReport, TheReportFileMayHaveTheLongestNameASystemTakes) {
  const std::string name = std::string(250, 'r') + ".html";
  const Outcome run = Kvhost("--quiet report --job job.kvp --report 'Survey report' --out " + name);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(kvhost_test::ReadWholeFile(scratch_->Path(name)), ">3040<"));
  for (const auto& entry : std::filesystem::directory_iterator(scratch_->dir()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(KvhostReport, TheNameMatchesInAnyCaseAndTheReportRunsUnderItsStoredName) {
  std::filesystem::remove(scratch_->Path("any-case.html"));
  const Outcome run = Kvhost("--quiet report --job job.kvp --report 'SURVEY Report' --out any-case.html");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(kvhost_test::ReadWholeFile(scratch_->Path("any-case.html")), "<title>Survey report</title>"));
}

TEST(KvhostReportsOutOfTheBox, WithoutReportsKvhostSaysHowTheyAreDefinedAndNamesTheBuildsExample) {
  // A fresh user: no reports file of their own, and the build's
  // application folder (beside kvhost, found without KV_APP_DIR) has none.
  Scratch fresh;
  ASSERT_TRUE(fresh.RegisterJobModules());
  ASSERT_TRUE(fresh.Register("Report"));
  ASSERT_EQ(fresh.Run("--quiet project new job.kvp --point A").exit_code, 0);
  const std::string app = std::string(KV_BUILD_DIR_PATH) + "/app/";
  const Outcome none = fresh.Run("--quiet report --job job.kvp --report 'Survey report'");
  EXPECT_EQ(none.exit_code, 2);
  for (const std::string& part :
       {std::string("Survey report: cannot run the report: no user reports are defined (there is neither "),
        std::string("kvhost run --command Korvel.Report.1:0 --job JOB --answers FILE"),
        "or copy the example " + app + "examples/reports.yff (the demo's two survey reports) to "})
    EXPECT_TRUE(Has(none.err, part)) << part << "\n" << none.err;
  EXPECT_TRUE(Has(fresh.Run("report --help").out, "examples/reports.yff")) << "the help says the same";

  // An application folder the system cannot look into (a path through a
  // loop of links) holds no reports either: said so, never an abort.
  std::filesystem::create_directory_symlink("loop", fresh.Path("loop"));
  const Outcome looping =
      fresh.RunWith({{"KV_APP_DIR=" + fresh.Path("loop/app")}}, "--quiet report --job job.kvp --report 'Survey report'");
  EXPECT_EQ(looping.exit_code, 2) << looping.err;
  EXPECT_TRUE(Has(looping.err, "no user reports are defined (there is neither ")) << looping.err;

  // The example, copied as the message says, is read; the report resources
  // come from the same folder.
  std::filesystem::create_directories(fresh.Path("korvel"));
  std::filesystem::copy_file(app + "examples/reports.yff", fresh.Path("korvel/reports.yff"));
  const Outcome listed = fresh.Run("--quiet report --job job.kvp --report 'No such report'");
  EXPECT_TRUE(Has(listed.err, "(there are 'Survey report', 'Survey report (Word)')")) << listed.err;
  EXPECT_TRUE(std::filesystem::exists(app + "reports/report.css"));
}

// The worked example of README.md copies the example reports into the user
// folder with shell lines of its own: run as written (on this build's
// application folder), they put the file where kvhost looks, whichever of
// KV_USER_DIR and XDG_DATA_HOME is set.
TEST(KvhostReportsOutOfTheBox, TheReadmesCopyOfTheExampleReportsLandsWhereKvhostLooks) {
  std::istringstream readme(kvhost_test::ReadWholeFile(std::string(KV_TEST_DATA_DIR) + "/../README.md"));
  std::string lines, line;
  bool in_step = false;
  while (std::getline(readme, line)) {
    if (line.rfind("A report: the application folder's example reports file", 0) == 0) in_step = true;
    if (!in_step || line.rfind("    $ ", 0) != 0) continue;
    if (line.find("kvhost") != std::string::npos) break;  // the report itself
    lines += line.substr(6) + "\n";
  }
  ASSERT_TRUE(Has(lines, "build/release/app/examples/reports.yff")) << lines;
  // The example runs in a folder of its own, naming the clone's files by
  // the clone's folder.
  lines = std::regex_replace(lines, std::regex("(\\$clone/)?build/release/"), std::string(KV_BUILD_DIR_PATH) + "/");

  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("Report"));
  ASSERT_EQ(scratch.Run("--quiet project new job.kvp --point A").exit_code, 0);
  const struct {
    std::string variable;  // NAME=VALUE, set for the copy and for kvhost
    std::string folder;    // the user folder it makes
  } cases[] = {
      {"KV_USER_DIR=" + scratch.Path("mine"), "mine"},
      {"XDG_DATA_HOME=" + scratch.Path("data"), "data/korvel"},
      {"XDG_DATA_HOME=", ".local/share/korvel"},  // neither: below HOME
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const std::string copy = "cd " + kvhost_test::Quote(scratch.dir()) + " && env HOME=" +
                             kvhost_test::Quote(scratch.dir()) + " XDG_DATA_HOME=" + kvhost_test::Quote(scratch.dir()) +
                             " " + kvhost_test::Quote(c.variable) + " sh -ec " + kvhost_test::Quote(lines);
    ASSERT_EQ(std::system(copy.c_str()), 0) << lines;
    EXPECT_TRUE(std::filesystem::exists(scratch.Path(c.folder + "/reports.yff")));
    const Outcome listed = scratch.RunWith({{c.variable}}, "--quiet report --job job.kvp --report 'No such report'");
    EXPECT_TRUE(Has(listed.err, "(there are 'Survey report', 'Survey report (Word)')")) << listed.err;
  }
}

// A file-size limit (the shell's `ulimit -f`, which kvhost's children
// inherit) that the view's picture meets, while the report without it fits:
// 600 KiB, as `ulimit -f 600` sets it.
bool WithAFileSizeLimitForThePicture() {
  const rlimit limit{600 * 1024, 600 * 1024};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A report whose picture could not be saved is made without it: the user is
// told which picture is missing and why, and the run ends with warnings
// (exit 3), never "created. OK" alone.
TEST(KvhostReportPictures, AReportThatLostAPictureSaysWhichAndWhy) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("Report"));
  if (!scratch.Register("PlotReport")) GTEST_SKIP() << "the picture report module is not built";
  ASSERT_EQ(scratch.Run("--quiet import --filter Korvel.ExchangeXMLImport " + kvhost_test::Quote(kvhost_test::kSampleSurvey) +
                        " --save job.kvp").exit_code,
            0);
  // One report of the map view's picture at the view's own size, named as
  // a user may name it.
  const std::string name = "Lageplan Ωμέγα 测量";
  std::filesystem::create_directories(scratch.Path("korvel"));
  scratch.WriteFile("korvel/reports.yff",
                    "kvkeys 1\n"
                    "K\tKorvel Tools Reports\n"
                    "K\tKorvel Tools Reports\t" + name + "\n"
                    "V\tOutput Format\tB\t010000000400000000000000\n"
                    "V\tCommand ID\tB\t010000000400000051140000\n"
                    "K\tKorvel Tools Reports\t" + name + "\t0\n"
                    "V\tCLSID\tS\t{042A6788-A7B9-421B-BFCA-8DB1BBC4B197}\n"
                    "V\tUseOriginalSize\tB\t030000000100000001\n");
  const std::string report = "--quiet report --job job.kvp --report " + kvhost_test::Quote(name) + " --out ";

  const Outcome whole = scratch.Run(report + "whole.html");
  ASSERT_EQ(whole.exit_code, 0) << whole.err << whole.out;
  EXPECT_EQ(whole.err, "");
  EXPECT_TRUE(Has(kvhost_test::ReadWholeFile(scratch.Path("whole.html")), "<img src=\"data:image/bmp;base64,"));

  const Outcome limited = scratch.RunWith({{}, &WithAFileSizeLimitForThePicture}, report + "limited.html");
  EXPECT_EQ(limited.exit_code, 3) << limited.err << limited.out;
  EXPECT_EQ(kvhost_test::WarningLines(limited.err),
            std::vector<std::string>{"kvhost: warning: " + name + ": The picture of the Map View could not be saved, "
                                     "so the report is made without it: File too large (0x800700DF)"})
      << limited.err;
  EXPECT_TRUE(Has(limited.out, "4 error\tThe picture of the Map View could not be saved")) << limited.out;
  // The report is there, without the picture.
  const std::string html = kvhost_test::ReadWholeFile(scratch.Path("limited.html"));
  EXPECT_TRUE(Has(html, "<title>" + name + "</title>")) << html.substr(0, 400);
  EXPECT_FALSE(Has(html, "<img")) << html.substr(0, 400);
}

TEST(KvhostProjectText, ShowsTheFolderOfAJobNamedByARelativePath) {
  // The project text item of the memo engine, on a job kvhost is given by
  // its name in the folder it runs in.
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("Report"));
  ASSERT_TRUE(scratch.Register("MemoReport"));
  ASSERT_EQ(scratch.Run("--quiet project new site.kvp").exit_code, 0);
  std::filesystem::create_directories(scratch.Path("korvel"));
  scratch.WriteFile("korvel/reports.yff",
                    "kvkeys 1\n"
                    "K\tKorvel Tools Reports\n"
                    "K\tKorvel Tools Reports\tJob text\n"
                    "V\tOutput Format\tB\t010000000400000000000000\n"
                    "V\tCommand ID\tB\t010000000400000051140000\n"
                    "K\tKorvel Tools Reports\tJob text\t0\n"
                    "V\tCLSID\tS\t{70069CA9-EFBC-4432-9BC7-ED065F154FCF}\n"
                    "V\tName\tS\tProject Report\n"
                    "V\tTextTemplate\tS\tProject name: %PROJECT NAME%\\r\\nProject folder: %PROJECT FOLDER%\\r\\n\n");
  const Outcome run = scratch.Run("--quiet report --job site.kvp --report 'Job text' --out text.html");
  ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
  const std::string html = kvhost_test::ReadWholeFile(scratch.Path("text.html"));
  const std::string folder = std::filesystem::absolute(scratch.dir()).lexically_normal().string();
  EXPECT_TRUE(Has(html, "<bdi class=\"project_name\">site.kvp</bdi>")) << html;
  EXPECT_TRUE(Has(html, "<bdi class=\"project_folder\">" + folder + "</bdi>")) << html;
}

TEST_F(KvhostReport, WithoutAnOutputFileTheRequestToShowTheReportIsPrinted) {
  const Outcome run = Kvhost("--quiet report --job job.kvp --report 'Survey report'");
  // The report that is not kept is a warning, as every warning exit 3.
  ASSERT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(Has(run.out, "show\t")) << run.out;
  EXPECT_TRUE(Has(run.out, "ReportShow\t")) << run.out;
  EXPECT_TRUE(Has(run.out, ".htm\n")) << run.out;
  // The file shown lies in kvhost's temporary folder, gone when kvhost
  // ends: standard error says so once, and how to keep or view the report.
  const std::string note =
      "kvhost: warning: the report was not kept: its file is removed when kvhost ends; "
      "--out FILE keeps it, --show views it\n";
  const size_t at = run.err.find(note);
  EXPECT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(note, at + 1), std::string::npos) << "said once: " << run.err;
}

// --show starts the viewer and waits for it; a viewer that cannot show the
// report (no screen to open, as over a plain ssh login) leaves the user
// without it: a warning, exit 3.
TEST_F(KvhostReport, AReportTheViewerCouldNotShowIsAWarningOfTheRun) {
  const Outcome run = scratch_->RunWith({{"DISPLAY=", "WAYLAND_DISPLAY=", "GDK_BACKEND=x11"}},
                                        "--quiet report --job job.kvp --report 'Survey report' --show");
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(Has(run.out, "ReportShow\t")) << run.out;
  EXPECT_TRUE(Has(run.err, "kvhost: warning: the report could not be shown with ")) << run.err;
  EXPECT_FALSE(Has(run.err, "not kept")) << "it was to be shown, not kept\n" << run.err;
}

TEST_F(KvhostReport, SelectedObjectsAndTheCurrentFilterChooseWhatTheReportCovers) {
  struct Case {
    const char* options;
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"--select 3040", ">3040<", ">0759<"}, {"--only 0759", ">0759<", ">3040<"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string file = "chosen" + std::to_string(++n) + ".html";
    const Outcome run =
        Kvhost("--quiet report --job job.kvp --report 'Survey report' --out " + file + " " + c.options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string html = kvhost_test::ReadWholeFile(scratch_->Path(file));
    EXPECT_TRUE(Has(html, c.in)) << c.options;
    EXPECT_FALSE(Has(html, c.out)) << c.options;
  }
}

TEST_F(KvhostReport, AReportOrObjectThatIsNotThereIsNamed) {
  Outcome run = Kvhost("--quiet report --job job.kvp --report 'Survey records' --out x.html");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "no user report has this name (there are 'Survey report')")) << run.err;
  run = Kvhost("--quiet report --job job.kvp --report 'Survey report' --select Nowhere");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "the job holds no object named 'Nowhere'")) << run.err;
  run = Kvhost("--quiet report --report 'Survey report'");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "needs --job JOB")) << run.err;
}

TEST_F(KvhostReport, ReportsOnTheImportedSampleJob) {
  const std::string sample = std::string(KV_TEST_DATA_DIR) + "/../samples/survey-0759-3040.xml";
  ASSERT_EQ(Kvhost("--quiet import --filter Korvel.ExchangeXMLImport '" + sample + "' --save sample.kvp").exit_code, 0);
  const Outcome run = Kvhost("--quiet report --job sample.kvp --report 'Survey report' --out sample.html");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string html = kvhost_test::ReadWholeFile(scratch_->Path("sample.html"));
  EXPECT_TRUE(Has(html, ">0759<")) << html;
  EXPECT_TRUE(Has(html, ">3040<")) << html;
}

// "Execute" in the configuration dialog composes the report in kvhost's
// temporary folder, which goes when kvhost ends: --out FILE keeps it (never
// over a file), and without it standard error says once where it was and
// that it is not kept.
TEST_F(KvhostReport, AReportTheConfigurationDialogExecutesIsKeptWithOutOrSaidToGo) {
  scratch_->WriteFile("execute.txt",
                      "Report Configuration -> select #1008=Survey report\n"
                      "Report Configuration -> Execute\n"
                      "Report Configuration -> Close\n");
  const std::string kept = scratch_->Path("executed.html");
  std::filesystem::remove(kept);
  const std::string dialog = "--quiet run --command Korvel.Report.1:0 --job job.kvp --answers execute.txt";
  Outcome run = Kvhost(dialog + " --out executed.html");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(Has(run.err, "not kept")) << run.err;
  const std::string html = kvhost_test::ReadWholeFile(kept);
  for (const char* part : {"<title>Survey report</title>", "Point list", ">0759<", ">3040<", ">P&amp;1<"})
    EXPECT_TRUE(Has(html, part)) << part << "\n" << html;
  const int lint = XmlLint(kept);
  ASSERT_NE(lint, -1) << "xmllint is missing: install the Debian package libxml2-utils";
  EXPECT_EQ(lint, 0);

  // A file that is there is never replaced: refused before the dialog runs.
  run = Kvhost(dialog + " --out executed.html");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(Has(run.err, "executed.html: cannot keep the report: the file exists")) << run.err;
  EXPECT_EQ(kvhost_test::ReadWholeFile(kept), html);

  run = Kvhost(dialog);
  ASSERT_EQ(run.exit_code, 3) << run.err;
  const std::string said = "kvhost: warning: the report was made as ";
  const size_t at = run.err.find(said);
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << "said once: " << run.err;
  const size_t path_end = run.err.find(' ', at + said.size());
  const std::string was = run.err.substr(at + said.size(), path_end - at - said.size());
  EXPECT_TRUE(Has(was, "/kvhost-") && Has(was, ".htm")) << was;
  EXPECT_FALSE(std::filesystem::exists(was)) << was;
  EXPECT_TRUE(Has(run.err.substr(path_end), " and is not kept: kvhost's temporary folder is removed when it ends; "
                                             "--out FILE keeps it\n"))
      << run.err;

  // A run that made no report keeps none: said as a warning.
  scratch_->WriteFile("close.txt", "Report Configuration -> Close\n");
  run = Kvhost("--quiet run --command Korvel.Report.1:0 --job job.kvp --answers close.txt --out none.html");
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_TRUE(Has(run.err, "kvhost: warning: none.html: no report was made, so none was kept\n")) << run.err;
  EXPECT_FALSE(std::filesystem::exists(scratch_->Path("none.html")));
}

}  // namespace

// The configuration dialog runs as any command does, on a job, answered from
// a file; a run without --param gives the command no storage, which a report
// command would read as a scripted report run.
TEST(KvhostReportConfiguration, RunsWithAJobOpenAndSavesTheUsersReports) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  ASSERT_TRUE(scratch.Register("Report"));
  ASSERT_EQ(scratch.Run("project new job.kvp --point 0759").exit_code, 0);
  scratch.WriteFile("answers.txt",
                    "Report Configuration -> New report\n"
                    "Report Configuration -> #1008=Mine & yours\n"
                    "Report Configuration -> Close\n");
  const Outcome run = scratch.Run("--quiet run --command Korvel.Report.1:0 --job job.kvp --answers answers.txt");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(Has(run.err, "no prompt asked")) << run.err;
  EXPECT_TRUE(Has(kvhost_test::ReadWholeFile(scratch.Path("korvel/reports.yff")), "\tMine & yours\n"));
}
