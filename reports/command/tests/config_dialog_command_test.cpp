// The configuration dialog as the report command runs it on its
// configuration entry, with the command's own rules, over the test
// report-engine module: what the user does ends up in the saved reports
// file and in the command's sub-commands; in the built module, help on its
// reports list and "Execute", whose report the host composes and shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/help/help_messages.h"
#include "framework/values/typed_value.h"
#include "platform/com/loader.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/shell/html_help.h"
#include "platform/shell/shell_execute.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/list_view.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/winmisc.h"
#include "platform/ui/ui.h"
#include "reports/command/config_dialog.h"
#include "reports/command/report_command.h"
#include "reports/command/report_dialog_hook.h"
#include "reports/command/report_ids.h"
#include "reports/command/tests/config_dialog_test_support.h"
#include "reports/command/tests/report_test_env.h"

namespace kv::report::testing {
namespace {

class ConfigurationEntry : public ReportRunTest {
 protected:
  void SetUp() override {
    ReportRunTest::SetUp();
    kvui::ResetPromptScript();
    strings_ = std::make_unique<TReportModuleStrings>();
    InstallReportConfigurationDialog();
  }
  void TearDown() override {
    command_.Reset();
    SetReportDialogRunner(nullptr);
    strings_.reset();
    kvui::ResetPromptScript();
    ReportRunTest::TearDown();
  }
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"Report Configuration", std::nullopt, answer}); }
  uint32_t SubCount() {
    uint32_t count = 0;
    command_->get_SubIdCount(&count);
    return count;
  }

  std::unique_ptr<TReportModuleStrings> strings_;
  ComPtr<IPropertyObjectCommand> command_;
};

TEST_F(ConfigurationEntry, TheDialogsChangesAreSavedAndBecomeSubCommands) {
  ASSERT_EQ(WriteUserReports(user_dir_ + "reports.yff", {{"Survey", 0, 5201, {Item("Points", 3)}}}), S_OK);
  command_ = ComPtr<IPropertyObjectCommand>(static_cast<IPropertyObjectCommand*>(new CComObject<TReportCommand>()));
  ASSERT_EQ(SubCount(), 3u);
  Answer("select #1008=Survey");
  Answer("Copy report as ...");
  Answer("#1008=Survey copy");
  Answer("Microsoft Excel");
  Answer("Close");
  ComPtr<IUnknown> result;
  EXPECT_EQ(command_->CmdExecute(JobSelection().get(), 0, 0, environment_.Get(), nullptr, nullptr, &result), S_OK);
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) EXPECT_EQ(r.warning, "") << r.caption;
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_EQ(SubCount(), 4u);

  std::vector<TUserReport> saved;
  ASSERT_EQ(ReadUserReports(user_dir_ + "reports.yff", saved), S_OK);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].name, "Survey copy");
  EXPECT_EQ(saved[1].output_format, 4);
  EXPECT_EQ(saved[1].command_id, 0) << "the command gives it a free id when it builds its sub-commands";
  ASSERT_EQ(saved[1].items.size(), 1u);
  ComPtr<IPropertyObject> options;
  saved[1].items[0].engine->QueryInterface(IID_OF(IPropertyObject), options.AsVoidOut());
  TBinValue<YString> name;
  ASSERT_TRUE(options);
  options->get_Value(kTestOptName, &name, 0);
  EXPECT_EQ(name.Get(), "Points");
}

// What help showed, asked for on points of the reports list while the
// module's dialog ran: per point, the list's hit test and the popups.
struct TListHelp {
  LRESULT hit = -1;
  bool handled = false;
  std::vector<kvshell::HelpRequest> requests;
};
std::vector<TListHelp> g_list_help;
constexpr int32_t kHelpRows[] = {kListRowHeight / 2, kListRowHeight + kListRowHeight / 2, 3 * kListRowHeight};

// Runs while the dialog waits for the user: once, help on a point of the
// first two entries and below them, as the help mode's click asks for it.
void AskHelpOnTheReportsList() {
  if (!g_list_help.empty()) return;
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    const HWND hwnd = dialog->GetSafeHwnd();
    HWND list = nullptr;
    std::vector<HWND> pending = GetChildWindows(hwnd);
    while (!pending.empty() && list == nullptr) {
      HWND w = pending.back();
      pending.pop_back();
      if (GetDlgCtrlID(w) == kIdReportsList && GetDlgCtrlID(GetParent(w)) == kIdReportsList) list = w;
      for (HWND child : GetChildWindows(w)) pending.push_back(child);
    }
    if (list == nullptr) continue;
    // Nothing is laid out without a screen: the dialog shows, and the list
    // and the windows holding it get a place.
    SetWindowPos(hwnd, nullptr, 100, 100, 400, 400, SWP_SHOWWINDOW);
    for (HWND w = list; w != hwnd && w != nullptr; w = GetParent(w)) SetWindowPos(w, nullptr, 0, 0, 320, 200, 0);
    for (int32_t y : kHelpRows) {
      kvshell::ResetHelpRequests();
      TListHelp help;
      help.hit = SendMessage(list, WM_HELPHITTEST, 0, (static_cast<LPARAM>(y) << 16) | 10);
      CPoint at{10, y};
      ClientToScreen(list, &at);
      help.handled = WindowCommandHelpAtPoint(hwnd, at);
      help.requests = kvshell::HelpRequests();
      g_list_help.push_back(help);
    }
  }
}

// Help on the reports list of the module's dialog: over an entry the hit
// test answers the entry plus one and the entries' popup shows, elsewhere
// the list's own popup (its control id); both from the module's help file.
TEST_F(ConfigurationEntry, HelpOnTheReportsListShowsTheEntriesPopupOrTheListsOwn) {
  ASSERT_EQ(RegisterComModule(BuiltModule("Report")), S_OK) << LastLoaderError();
  ASSERT_EQ(WriteUserReports(user_dir_ + "reports.yff",
                             {{"Survey", 0, 5201, {Item("Points")}}, {"Daily", 0, 5202, {Item("More")}}}),
            S_OK);
  g_list_help.clear();
  kvui::SetIdlePump(&AskHelpOnTheReportsList);
  Answer("Close");
  ComPtr<IUnknown> result;
  const HRESULT ran = KVCoExecCommand(environment_.Get(), CLSID_ReportCommand, JobSelection().get(), 0, 0, nullptr,
                                      nullptr, &result, false);
  kvui::SetIdlePump(nullptr);
  kvshell::ResetHelpRequests();
  EXPECT_EQ(ran, S_OK);
  const struct {
    LRESULT hit;
    uint32_t popup;
  } expected[] = {{1, 1011}, {2, 1011}, {0, 1008}};
  ASSERT_EQ(g_list_help.size(), std::size(expected)) << "the dialog's reports list was not found";
  for (size_t i = 0; i < g_list_help.size(); ++i) {
    SCOPED_TRACE(kHelpRows[i]);
    EXPECT_EQ(g_list_help[i].hit, expected[i].hit);
    EXPECT_TRUE(g_list_help[i].handled);
    ASSERT_EQ(g_list_help[i].requests.size(), 1u);
    const kvshell::HelpRequest& popup = g_list_help[i].requests[0];
    EXPECT_EQ(popup.command, HH_DISPLAY_TEXT_POPUP);
    EXPECT_EQ(popup.topic, expected[i].popup);
    EXPECT_EQ(popup.file, std::filesystem::path(BuiltModule("Report")).parent_path().string() +
                              "/Help/Report.chm::/helpid.txt");
  }
}

// "Execute" as the built module runs it: the command found through the
// host, its dialog with the module's own rules, the report session handed
// to the host, which runs it while the dialog stays open and shows the
// composed report.
TEST_F(ConfigurationEntry, ExecuteHandsTheModulesReportSessionToTheHostWhichComposesTheReport) {
  ASSERT_EQ(RegisterComModule(BuiltModule("Report")), S_OK) << LastLoaderError();
  ASSERT_EQ(WriteUserReports(user_dir_ + "reports.yff",
                             {{"Daily", 0, 5201, {Item("Daily points")}},
                              {"Survey", 0, 5202, {Item("Points & more"), Item("Second", 2, kTestModeWrite, "<b>typed</b>")}}}),
            S_OK);
  Answer("select #1008=Survey");
  Answer("Execute");
  Answer("Close");
  ComPtr<IUnknown> result;
  EXPECT_EQ(KVCoExecCommand(environment_.Get(), CLSID_ReportCommand, JobSelection().get(), 0, 0, nullptr, nullptr,
                            &result, false),
            S_OK);
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) EXPECT_EQ(r.warning, "") << r.caption;
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  THostEnvironment* host = THostEnvironment::From(environment_.Get());
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, 20000));
  EXPECT_TRUE(LogLines("Report").empty()) << LogLines("Report").front().text;

  // The host was asked to show one report: the viewer on the composed file.
  const std::vector<kvshell::ShellExecuteRequest> shown = kvshell::ShellExecuteRequests();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].file.find("ReportShow"), std::string::npos) << shown[0].file;
  const std::string html = ReadBytes(shown[0].parameters);
  EXPECT_NE(html.find("<title>Survey</title>"), std::string::npos) << html;
  EXPECT_EQ(html.find("Daily points"), std::string::npos) << "only the selected report runs";
  const size_t first = html.find("Points &amp; more"), second = html.find(">Second<");
  ASSERT_NE(first, std::string::npos) << html;
  ASSERT_NE(second, std::string::npos) << html;
  EXPECT_LT(first, second) << "the items in the report's order";
  for (const char* text : {">0759<", ">3040<", ">P&amp;1<", "row 2", "&lt;b&gt;typed&lt;/b&gt;"})
    EXPECT_NE(html.find(text), std::string::npos) << text;
  REQUIRE_TOOL("xmllint", "libxml2-utils");
  const ToolRun judged = RunTool({"xmllint", "--noout", shown[0].parameters});
  EXPECT_EQ(judged.exit_code, 0) << judged.output;
}

}  // namespace
}  // namespace kv::report::testing
