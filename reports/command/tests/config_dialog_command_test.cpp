// The configuration dialog as the report command runs it on its
// configuration entry, with the command's own rules, over the test
// report-engine module: what the user does ends up in the saved reports
// file and in the command's sub-commands.
#include <gtest/gtest.h>

#include "framework/values/typed_value.h"
#include "platform/ui/ui.h"
#include "reports/command/config_dialog.h"
#include "reports/command/report_command.h"
#include "reports/command/report_dialog_hook.h"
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

}  // namespace
}  // namespace kv::report::testing
