// What the viewer decides without a window: its settings file, its command
// line, its menu texts, the about box's contents, and its refusal to start
// without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialogs/basic_elements.h"
#include "platform/dialogs/gtk/icon_element.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/resources.h"
#include "platform/ui/dialog_font.h"
#include "platform/webview/html_view2.h"
#include "viewer/about_dialog.h"
#include "viewer/command_bars.h"
#include "viewer/report_show_app.h"
#include "viewer/viewer_ids.h"
#include "viewer/viewer_settings.h"
#include "viewer/viewer_strings.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an application folder of its own, so the ini and licence files it writes are the
// ones the viewer's code finds.
class ViewerWithoutDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    reportshow::RegisterViewerResources();
    // The process id and the test's name keep runs at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("viewer_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    SetAppDir(folder_.string() + "/");
  }
  // Folder, dialog font and languages are process-wide or thread-wide and would leak into the next
  // test. GoogleTest calls this even when the test body stopped at a failed ASSERT.
  void TearDown() override {
    SetAppDir("");
    fs::remove_all(folder_);
    SetSystemDlgFont(SystemDlgFont{});
    SetDefaultThreadLocale(LANG_EN_US);
    SetThreadLocale(LANG_EN_US);
  }
  // Replaces an existing file. Binary mode and std::string carry zero bytes through, and the
  // stream is closed before the path is returned.
  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return folder_ / name;
  }
  static std::string TextOf(CDialogElement* elem) { return elem != nullptr ? elem->GetName() : "<none>"; }

  fs::path folder_;
};

// Writes one ini file after another and reads each back through the same two calls, path and
// settings.
TEST_F(ViewerWithoutDisplay, SettingsComeFromReportShowIniInTheApplicationFolderWithTheirDefaults) {
  EXPECT_EQ(reportshow::ViewerSettingsPath(), folder_.string() + "/ReportShow.ini");
  // A missing key keeps its default by itself, but a file GLib cannot parse loses all its values.
  // In the hand-written case Primary=9 stands in another section, so the language stays 0.
  struct Case {
    const char* ini;  // null: no file
    int32_t primary;
    const char* face;
    int32_t height;
  } cases[] = {
      {nullptr, 0, "", -10},
      {"[Language]\n", 0, "", -10},
      {"[Language]\nPrimary=0\n", 0, "", -10},
      {"[Language]\nPrimary=7\nDlgFont=DejaVu Sans\nDlgFontHt=-13\n", 7, "DejaVu Sans", -13},
      // Hand-written ini files: ";" comments, blanks, other sections.
      {"; viewer\n[Other]\nPrimary=9\n[Language]\n  ; font\nDlgFont = Tahoma\nDlgFontHt=12\n", 0, "Tahoma", 12},
      // Not an ini file at all: every default.
      {"\x01\x02 not an ini", 0, "", -10},
  };
  for (const Case& c : cases) {
    // Removed first, so that the case without a file does not read the one left by the case
    // before.
    fs::remove(folder_ / "ReportShow.ini");
    if (c.ini != nullptr) Write("ReportShow.ini", c.ini);
    const reportshow::TViewerSettings settings = reportshow::ReadViewerSettings(reportshow::ViewerSettingsPath());
    EXPECT_EQ(settings.primary_language, c.primary) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(settings.dialog_font.face, c.face) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(settings.dialog_font.height, c.height) << (c.ini ? c.ini : "no file");
  }
}

TEST_F(ViewerWithoutDisplay, ADialogFontNameIsCutAt259Characters) {
  // F takes one byte, so the cut at 259 bytes leaves exactly 259 letters of the 300.
  Write("ReportShow.ini", "[Language]\nDlgFont=" + std::string(300, 'F') + "\n");
  EXPECT_EQ(reportshow::ReadViewerSettings(reportshow::ViewerSettingsPath()).dialog_font.face, std::string(259, 'F'));
}

TEST_F(ViewerWithoutDisplay, PrimaryZeroLeavesTheLanguageAndTheFontIsAlwaysSet) {
  // A font unlike the default, so the check below shows that applying untouched settings does
  // replace it.
  SetSystemDlgFont({"Before", 20});
  reportshow::TViewerSettings settings;
  // Primary is 0 here, so the language call is skipped and the locale stays as it was.
  reportshow::ApplyViewerSettings(settings);
  EXPECT_EQ(GetThreadLocale(), LANG_EN_US);
  EXPECT_EQ(GetSystemDlgFont(), (SystemDlgFont{"", -10}));

  // 7 is the primary language id of German; the locale read back is the full LANG_DE_DE.
  settings.primary_language = 7;
  settings.dialog_font = {"DejaVu Sans", -12};
  reportshow::ApplyViewerSettings(settings);
  EXPECT_EQ(GetThreadLocale(), LANG_DE_DE);
  EXPECT_EQ(GetSystemDlgFont(), (SystemDlgFont{"DejaVu Sans", -12}));
  // The viewer has English texts only: those it shows in any language.
  EXPECT_EQ(reportshow::ViewerString(reportshow::IDS_IDLE_MESSAGE), "Ready");
}

TEST_F(ViewerWithoutDisplay, OneArgumentThatIsNoOptionIsTheReport) {
  // `file` is empty when there is no single report: with two names, or with an unknown option
  // beside a name. --snapshot and --print-to each take the argument after them, so r.html between
  // them is still the one report.
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> file;
    std::string snapshot, print_to;
  } cases[] = {
      {{}, std::nullopt, "", ""},
      {{"report.html"}, "report.html", "", ""},
      {{"/tmp/a b.html"}, "/tmp/a b.html", "", ""},
      {{"file:///tmp/r.html"}, "file:///tmp/r.html", "", ""},
      {{"a.html", "b.html"}, std::nullopt, "", ""},
      {{"-p", "a.html"}, std::nullopt, "", ""},
      {{"-pt"}, std::nullopt, "", ""},
      {{"--snapshot", "s.png", "r.html", "--print-to", "p.pdf"}, "r.html", "s.png", "p.pdf"},
  };
  for (const Case& c : cases) {
    const reportshow::TCommandLine parsed = reportshow::ParseCommandLine(c.args);
    // The arguments are printed on failure, as the cases have no names.
    EXPECT_EQ(parsed.file, c.file) << testing::PrintToString(c.args);
    EXPECT_EQ(parsed.snapshot, c.snapshot);
    EXPECT_EQ(parsed.print_to, c.print_to);
  }
}

TEST_F(ViewerWithoutDisplay, AReportNameWithAUriSchemeOpensAsItIsAnyOtherAsAPathFromTheCurrentFolder) {
  // Taken at run time, since relative names are resolved against whatever folder the test is
  // started in.
  const std::string here = fs::current_path().string();
  struct Case {
    std::string target, uri;
  } cases[] = {
      {"report.html", "file://" + here + "/report.html"},
      {"../up/report.html", "file://" + fs::current_path().parent_path().string() + "/up/report.html"},
      {"/tmp/a b#1.html", "file:///tmp/a%20b%231.html"},
      {"file:///tmp/r.html", "file:///tmp/r.html"},
      {"https://example.org/r.html", "https://example.org/r.html"},
      {"about:blank", "about:blank"},
      // One letter before a colon is a drive of a path, not a scheme.
      {"c:report.html", "file://" + here + "/c:report.html"},
  };
  // Paths come out absolute, with ".." folded and special characters escaped: the space becomes
  // %20 and "#" becomes %23, which would otherwise begin a fragment. A target with a scheme is
  // passed on unchanged.
  for (const Case& c : cases) EXPECT_EQ(CHtmlView2::NavigableUri(c.target), c.uri) << c.target;
}

// The resource texts mark the mnemonic with "&", GTK with "_", so each mark has to be translated
// and each literal one kept literal.
TEST_F(ViewerWithoutDisplay, MenuTextsTakeGtkMnemonics) {
  EXPECT_EQ(reportshow::GtkMnemonicText("Save &As..."), "Save _As...");
  // The shortcut after the tab is dropped: GTK's accelerator label draws it by itself.
  EXPECT_EQ(reportshow::GtkMnemonicText("&Copy\tCtrl+C"), "_Copy");
  EXPECT_EQ(reportshow::GtkMnemonicText("Fish && Chips"), "Fish & Chips");
  // Doubled, or GTK would take the underscore for a mnemonic mark.
  EXPECT_EQ(reportshow::GtkMnemonicText("snake_case"), "snake__case");
}

TEST_F(ViewerWithoutDisplay, TheAboutBoxHasSevenRowsWithBuildDateAndTheLicenceUpToItsZeroByte) {
  // The date is formatted in local time, so the zone is fixed; tzset makes the C library take up
  // the new value.
  setenv("TZ", "UTC", 1);
  tzset();
  // The build date is the modification time of this file, whose contents do not matter.
  const fs::path program = Write("program", "binary");
  // Sunday, 13 December 2026, noon.
  const utimbuf times{1797163200, 1797163200};
  ASSERT_EQ(utime(program.c_str(), &times), 0);
  // The explicit length carries the text past its zero byte; the 26 bytes before it are what the
  // box must show.
  Write("license.txt", std::string("Terms of use.\nSecond line.\0Hidden after the zero byte.", 53));

  reportshow::CAboutDlg about(nullptr, program.string());
  EXPECT_EQ(about.GetCaption(), "About Korvel Tools Report Viewer");
  CContainerDialogElem& root = about.GetRoot();
  ASSERT_EQ(root.GetRowsCount(), 7);
  ASSERT_EQ(root.GetItemCount(0), 2);
  auto* icon = root.GetItem(0, 0);
  // Checked before the static_cast below, which does not test the type itself.
  ASSERT_TRUE(icon->IsClassOf("CIconDialogElem"));
  EXPECT_EQ(static_cast<CIconDialogElem*>(icon)->GetIcon(), reportshow::IDR_MAINFRAME);
  EXPECT_EQ(root.GetItemWeight(icon), 0.5);
  EXPECT_EQ(TextOf(root.GetItem(0, 1)), "Korvel Tools Report Viewer V1.0");
  // Rows 1 to 3 hold fixed texts; the test asks only that each is there and not empty.
  for (int row = 1; row <= 3; ++row) {
    ASSERT_EQ(root.GetItemCount(row), 1);
    EXPECT_TRUE(root.GetItem(row, 0)->IsClassOf("CStaticDialogElem"));
    EXPECT_FALSE(TextOf(root.GetItem(row, 0)).empty()) << row;
  }
  EXPECT_EQ(TextOf(root.GetItem(4, 0)), "Build date is: Sunday, December 13, 2026");
  EXPECT_EQ(root.GetItemWeight(root.GetItem(4, 0)), 0.6);
  ASSERT_NE(about.GetLicenceElem(), nullptr);
  // The same object, not a copy: the accessor points into the dialog's own rows.
  EXPECT_EQ(root.GetItem(5, 0), about.GetLicenceElem());
  EXPECT_EQ(about.GetLicenceElem()->GetCtrlId(), reportshow::IDC_LICENCE);
  EXPECT_EQ(about.GetLicenceText(), "Terms of use.\nSecond line.");
  EXPECT_EQ(TextOf(root.GetItem(6, 0)), "OK");
  EXPECT_EQ(root.GetItem(6, 0)->GetCtrlId(), IDOK);
  // The licence row has the whole share of the height, the others none, so it is the one that
  // grows with the box.
  for (int row = 0; row < 7; ++row) EXPECT_EQ(root.GetRowPerCent(row), row == 5 ? 1.0 : 0.0) << row;
}

TEST_F(ViewerWithoutDisplay, WithoutLicenceOrProgramFileTheirRowsStayEmpty) {
  // Seven rows remain even when two have nothing to show, so OK is still found in row 6. The
  // licence row has no element at all, while the date row keeps one with an empty text.
  reportshow::CAboutDlg about(nullptr, (folder_ / "no-such-program").string());
  CContainerDialogElem& root = about.GetRoot();
  ASSERT_EQ(root.GetRowsCount(), 7);
  EXPECT_EQ(about.GetLicenceElem(), nullptr);
  EXPECT_EQ(root.GetItemCount(5), 0);
  ASSERT_EQ(root.GetItemCount(4), 1);
  EXPECT_EQ(TextOf(root.GetItem(4, 0)), "");
  // The running program's own file gives a date.
  reportshow::CAboutDlg own(nullptr);
  // rfind with position 0 tests for a prefix; the date after it changes with every build.
  EXPECT_EQ(TextOf(own.GetRoot().GetItem(4, 0)).rfind("Build date is: ", 0), 0u);
}

TEST_F(ViewerWithoutDisplay, ALongDateTooLongForItsBufferIsEmpty) {
  // 200 characters do not fit, and the result is empty rather than cut short.
  EXPECT_EQ(reportshow::FormatLongDate(std::string(200, 'x') + "%#x", 0), "");
  // "%%" is an escaped percent sign, so "#x" after it is plain text and no date is put in.
  EXPECT_EQ(reportshow::FormatLongDate("%%#x", 0), "%#x");
}

TEST_F(ViewerWithoutDisplay, TheProgramWithoutADisplaySaysSoAndFails) {
  // Both variables are removed, so neither X11 nor Wayland can be found. popen reads standard
  // output only, hence the redirection of the error text.
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + KV_REPORTSHOW + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Called after the output is read to its end; it waits for the program and returns a wait
  // status, not the bare exit code.
  const int status = pclose(pipe);
  // A program killed by a signal fails here too, because it has not exited by itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output;
  EXPECT_NE(output.find("cannot open the display"), std::string::npos) << output;
}

}  // namespace
