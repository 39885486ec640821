/*
 * Drives the report command through its command interface, as a host would, over reports files in
 * the test's own folders. A test first writes the reports, then makes the command, because the
 * sub-commands are built from the file. It then inspects the entries, asks whether they apply, or
 * executes one and runs the session that comes back. Sub-id 0 is the configuration, 1 an entry
 * without a name, and the reports start at 2.
 */
#include "reports/command/report_command.h"

#include <gtest/gtest.h>

#include "platform/gdi/image_list.h"
#include "platform/host/user_interface_update.h"
#include "platform/shell/shell_execute.h"
#include "reports/command/report_dialog_hook.h"
#include "reports/command/report_session.h"
#include "reports/command/tests/config_dialog_test_support.h"
#include "reports/command/tests/report_test_env.h"

namespace kv::report::testing {
namespace {

class ReportCommand : public ReportRunTest {
 protected:
  // The command is released while the base fixture's environment still stands. The dialog runner
  // is set through a free function and would otherwise stay in force for the next test.
  void TearDown() override {
    command_.Reset();
    SetReportDialogRunner(nullptr);
    ReportRunTest::TearDown();
  }
  // The command as the host makes it, over the reports file as it is now.
  TReportCommand* MakeCommand() {
    auto* command = new CComObject<TReportCommand>();
    // command_ holds the reference; the raw pointer returned is for the class's own methods and is
    // good only until command_ is reset or replaced.
    command_ = ComPtr<IPropertyObjectCommand>(static_cast<IPropertyObjectCommand*>(command));
    return command;
  }
  void WriteReports(const std::vector<TUserReport>& reports) {
    // A failed ASSERT leaves only this helper, so the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(WriteUserReports(user_dir_ + "reports.yff", reports), S_OK);
  }
  HRESULT Execute(int32_t sub_id, IPropertyObjectSet* selection, IPropStorage* storage, IUnknown** result) {
    return command_->CmdExecute(selection, sub_id, 0, environment_.Get(), nullptr, storage, result);
  }
  uint32_t SubCount() {
    uint32_t count = 0;
    command_->get_SubIdCount(&count);
    return count;
  }

  ComPtr<IPropertyObjectCommand> command_;
};

TEST_F(ReportCommand, UserReportsBecomeSubCommandsAfterAnEmptyEntryWithFreeIdsAndShortcuts) {
  std::vector<TUserReport> reports;
  // Only report 1 brings a command id, 5205; the zeros ask for a free one.
  for (int i = 0; i < 10; ++i) reports.push_back({"Report " + std::to_string(i), 0, i == 1 ? 5205 : 0, {Item("x")}});
  WriteReports(reports);
  TReportCommand* command = MakeCommand();
  ASSERT_EQ(SubCount(), 12u);  // configuration, the empty entry, ten reports
  EXPECT_EQ(command->GetEntry(1)->name, "");
  EXPECT_EQ(command->GetEntry(1)->command_id, 0);
  // Free ids are dealt out in report order and skip the one in use: report 0 gets 5201, report 1
  // keeps 5205, reports 2 to 4 get 5202 to 5204, and report 5 goes on at 5206.
  const std::vector<int> ids = {5201, 5205, 5202, 5203, 5204, 5206, 5207, 5208, 5209, 5210};
  for (int i = 0; i < 10; ++i) {
    const TCommandEntry* entry = command->GetEntry(i + 2);
    EXPECT_EQ(entry->name, "Report " + std::to_string(i));
    EXPECT_EQ(entry->command_id, ids[i]) << i;
    // The digits 1 to 9 serve the first nine reports, so report 0 has 0x31 | 0x800 = 0x831 and the
    // tenth has no shortcut.
    EXPECT_EQ(entry->shortcut, i < 9 ? (('1' + i) | 0x800) : 0) << i;
    EXPECT_EQ(entry->priority, command->GetEntry(0)->priority - 2);
  }
  EXPECT_EQ(command->GetEntry(0)->command_id, 5200);
  EXPECT_EQ(command->GetEntry(0)->shortcut, 120);
  EXPECT_EQ(command->get_helpID(0), 5200u);
  // Sub-id 3 is report 1 with command id 5205, yet its help id is 5201: help does not follow the
  // command id.
  EXPECT_EQ(command->get_helpID(3), 5201u);
}

TEST_F(ReportCommand, WithoutAReportsFileOnlyTheConfigurationEntryIsOffered) {
  MakeCommand();
  // With no reports the nameless entry is missing too, so the count is 1 and not 2.
  EXPECT_EQ(SubCount(), 1u);
}

TEST_F(ReportCommand, TheApplicationFoldersReportsServeUntilTheFirstSave) {
  ASSERT_EQ(WriteUserReports(app_dir_ + "reports.yff", {{"Shipped", 0, 5201, {Item("x")}}}), S_OK);
  TReportCommand* command = MakeCommand();
  ASSERT_EQ(SubCount(), 3u);
  EXPECT_EQ(command->GetEntry(2)->name, "Shipped");
  // Stands in for the dialog: it adds a report without an id and returns S_OK, which makes the
  // command save the list and rebuild its entries.
  SetReportDialogRunner([](HWND, IUnknown*, IPropertyObjectSet*, std::vector<TUserReport>* reports,
                           IPropertyObjectCommand*) -> HRESULT {
    reports->push_back({"Mine", 0, 0, {}});
    return S_OK;
  });
  ComPtr<IUnknown> result;
  EXPECT_EQ(Execute(0, JobSelection().get(), nullptr, &result), S_OK);
  // Configuring yields no session to run, only one update of the user interface.
  EXPECT_FALSE(result);
  EXPECT_EQ(KVCoUserInterfaceUpdateCount(environment_.Get()), 1u);
  ASSERT_EQ(SubCount(), 4u);
  EXPECT_EQ(command->GetEntry(3)->name, "Mine");
  // 5201 belongs to the shipped report, so the new one gets the next free id.
  EXPECT_EQ(command->GetEntry(3)->command_id, 5202);
  std::vector<TUserReport> saved;
  // The save goes to the user's folder and holds the whole list, the shipped report included.
  ASSERT_EQ(ReadUserReports(user_dir_ + "reports.yff", saved), S_OK);
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(ReportCommand, ARunWithAStorageFindsTheReportByItsExactName) {
  WriteReports({{"Survey", 0, 5201, {Item("Points")}}});
  MakeCommand();
  const std::string out = folder_.Path("survey.html");
  struct Case {
    std::vector<std::pair<std::string, std::string>> texts;
    HRESULT expected;
    bool session;
  };
  // A wrong name is an error, while a missing or empty name or path is only S_FALSE. The first
  // case differs from the report's name just in its capital letter.
  const Case cases[] = {
      {{{"ReportName", "survey"}, {"OutputPath", out}}, KV_E_NO_SUCH_REPORT, false},
      {{{"OutputPath", out}}, S_FALSE, false},
      {{{"ReportName", ""}, {"OutputPath", out}}, S_FALSE, false},
      {{{"ReportName", "Survey"}}, S_FALSE, false},  // no output path: no session
      {{{"ReportName", "Survey"}, {"OutputPath", out}}, S_OK, true},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> result;
    // The sub-id stays 0 throughout: with a storage, the name in it selects the report and no
    // configuration opens.
    EXPECT_EQ(Execute(0, JobSelection().get(), Storage(c.texts).Get(), &result), c.expected) << c.texts.size();
    EXPECT_EQ(static_cast<bool>(result), c.session);
    if (result) ASSERT_EQ(Run(result.As<IEngineSession>().Get()), S_OK);
  }
  // Only the last case runs a session, so the file read here is its output.
  EXPECT_NE(ReadBytes(out).find("Points"), std::string::npos);
}

TEST_F(ReportCommand, ARunOnAPointReportsOnItsJobThroughAFilterOfTheSelection) {
  WriteReports({{"Survey", 0, 5201, {Item("Points")}}});
  MakeCommand();
  TComPropertyObjectSet points(job_.Get(), kPropOwner, nullptr);
  TComPropertyObjectSet selection = TComPropertyObjectSet::NewObj(1, false);
  // Only the second point is selected, while the job around it holds others such as 0759.
  selection.insert(points.get_at(1).get(), false);  // "3040"
  ComPtr<IUnknown> result;
  ASSERT_EQ(Execute(2, selection.get(), nullptr, &result), S_OK);
  ASSERT_TRUE(result);
  ASSERT_EQ(Run(result.As<IEngineSession>().Get()), S_OK);
  const auto requests = kvshell::ShellExecuteRequests();
  ASSERT_EQ(requests.size(), 1u);
  // Without an output path the report is opened in the viewer, whose parameters are the path of
  // the HTML file.
  const std::string html = ReadBytes(requests[0].parameters);
  // The angle brackets make the search match a whole table cell and not digits elsewhere in the
  // page.
  EXPECT_NE(html.find(">3040<"), std::string::npos) << html;
  EXPECT_EQ(html.find(">0759<"), std::string::npos) << html;
}

TEST_F(ReportCommand, ApplicabilityFollowsTheSelection) {
  // These give sub-ids 2 and 3; the second report has no items, and 4 lies past the end.
  WriteReports({{"Survey", 0, 5201, {Item("Points")}}, {"Empty", 0, 5202, {}}});
  MakeCommand();
  TComPropertyObjectSet points(job_.Get(), kPropOwner, nullptr);
  TComPropertyObjectSet point = TComPropertyObjectSet::NewObj(1, false);
  point.insert(points.get_at(0).get(), false);
  IUnknown* env = environment_.Get();
  EXPECT_EQ(command_->CmdIsApplicable(JobSelection().get(), env, 0, 0), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(point.get(), env, 0, 0), S_FALSE);  // configuration needs a folder
  EXPECT_EQ(command_->CmdIsApplicable(JobSelection().get(), env, 1, 0), S_OK);
  // The nameless entry follows the configuration's rule: it applies to the job but not to a point.
  EXPECT_EQ(command_->CmdIsApplicable(point.get(), env, 1, 0), S_FALSE);
  EXPECT_EQ(command_->CmdIsApplicable(point.get(), env, 2, 0), S_OK);
  EXPECT_EQ(command_->CmdIsApplicable(JobSelection().get(), env, 3, 0), S_FALSE);  // nothing to run
  EXPECT_EQ(command_->CmdIsApplicable(JobSelection().get(), env, 4, 0), S_FALSE);
  EXPECT_EQ(command_->CmdCanExecute(nullptr, 2, nullptr, env), S_FALSE);
}

// The picture as the host shows it: in an image list of its own size,
// pixel by pixel with its transparency.
struct TPicture {
  explicit TPicture(HBITMAP bitmap) {
    // A null bitmap leaves list null, so a test can assert on it before reading pixels.
    if (bitmap == nullptr) return;
    list = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
    EXPECT_EQ(ImageList_Add(list, bitmap, nullptr), 0);
    // The image list keeps its own copy, so the bitmap handed to this constructor is released
    // here.
    DeleteObject(bitmap);
  }
  ~TPicture() {
    if (list != nullptr) ImageList_Destroy(list);
  }
  // 0xAARRGGBB of pixel (x, y), y from the top.
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t rgb = 0;
    uint8_t alpha = 0;
    EXPECT_TRUE(ImageList_GetPixel(list, 0, x, y, &rgb, &alpha));
    // Alpha goes into the top byte: alpha 0xFF with colour 0x0000C0 gives 0xFF0000C0.
    return uint32_t{alpha} << 24 | rgb;
  }
  HIMAGELIST list = nullptr;
};

TEST_F(ReportCommand, EveryReportEntryShowsTheModulesReportPictureForToolbarsItemsAndAsStored) {
  TReportModuleStrings resources;
  WriteReports({{"Survey", 0, 0, {Item("x")}}, {"Daily", 0, 0, {Item("y")}}});
  TReportCommand* command = MakeCommand();
  ASSERT_EQ(SubCount(), 4u);
  // The configuration entry's picture, the module's bitmap 5200, is judged
  // pixel for pixel on the built module (modules/Report/tests).
  constexpr uint32_t kOpaque = 0xFF000000u;
  // The nameless entry 1 is included, as it shows the same picture as the two reports.
  for (int32_t sub_id : {1, 2, 3}) {
    // The sheet's blue title bar, its outline and the grey background,
    // which a toolbar and an item show through.
    const TPicture toolbar(command->create_bitmap(1, sub_id, nullptr)), item(command->create_bitmap(2, sub_id, nullptr)),
        stored(command->create_bitmap(0, sub_id, nullptr));
    for (const TPicture* picture : {&toolbar, &item, &stored}) {
      ASSERT_NE(picture->list, nullptr) << sub_id;
      EXPECT_EQ(picture->At(5, 3), kOpaque | 0x0000C0u) << sub_id;
      EXPECT_EQ(picture->At(2, 8), kOpaque | 0x404040u) << sub_id;
    }
    // The shift leaves only the alpha byte; the colour of a transparent pixel does not matter.
    EXPECT_EQ(toolbar.At(0, 0) >> 24, 0u) << "the toolbar's grey is transparent";
    EXPECT_EQ(item.At(15, 15) >> 24, 0u) << "the top-left pixel's colour is transparent";
    EXPECT_EQ(stored.At(0, 0), kOpaque | 0xC0C0C0u) << "stored as it is";
  }
  EXPECT_EQ(command->create_bitmap(1, 4, nullptr), nullptr) << "no such entry";
}

TEST(ReportCommandIds, TheSmallestFreeIdIsTakenAndNoneIsLeftAfterNinetyNine) {
  std::vector<TUserReport> reports;
  EXPECT_EQ(FindFreeCommandId(reports), 5201);
  reports.push_back({"a", 0, 5201, {}});
  reports.push_back({"b", 0, 5203, {}});
  // 5202 is the gap between the two taken ids; the search does not simply go on after the highest.
  EXPECT_EQ(FindFreeCommandId(reports), 5202);
  reports.clear();
  // This takes all 99 ids from 5201 to 5299, and 0 then says that none is free.
  for (int id = 5201; id <= 5299; ++id) reports.push_back({"r", 0, id, {}});
  EXPECT_EQ(FindFreeCommandId(reports), 0);
}

}  // namespace
}  // namespace kv::report::testing
