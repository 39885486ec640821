#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/tests/test_value.h"
#include "platform/ui/answers_file.h"
#include "platform/ui/ui.h"

namespace {

using kvdlg::testing::TestValue;

// A container that handles the clicks of its own button, as the modules'
// composite elements do.
class SetupElem : public CContainerDialogElem {
 public:
  SetupElem() : CContainerDialogElem("Auto import", 1209, 0x300, 1, nullptr) {
    AddItem(new CCheckDialogElem("Use auto import", 1210, false, 0, nullptr), 0, 1.0, true);
    AddItem(new CButtonDialogElem("Setup", 1211, 0, nullptr), 0, 0.0, true);
  }
  bool OnCommand(int32_t id, int32_t code) override {
    if (id != 1211) return false;
    commands.push_back(code);
    return true;
  }
  std::vector<int32_t> commands;
};

// Counts what the dialog does, and can refuse OK while a field holds "bad".
class OptionsDialog : public CElementDialog {
 public:
  OptionsDialog() : CElementDialog(nullptr, "Processing Options", nullptr, false, 0, 333) {
    name_ = new CDialogElement("Name", 1000, 0, nullptr);
    name_->SetBinValue(TestValue::Text("Base"));
    mask_ = new CDialogElement("Elevation mask", 1001, 0, nullptr);
    mask_->SetBinValue(TestValue::Of<int32_t>(kBinSigned, 15));
    setup_ = new SetupElem();
    AddItem(name_, 0, 1.0, true);
    AddItem(mask_, 1, 1.0, true);
    AddItem(setup_, 2, 1.0, true);
    AddItem(new CButtonDialogElem("Apply", 1002, 0, nullptr), 3, 1.0, true);
  }

  std::string NameValue() const { return Read(name_).AsText(); }
  int32_t MaskValue() const { return Read(mask_).As<int32_t>(); }
  bool UseAutoImport() const {
    return static_cast<CCheckDialogElem*>(setup_->FindElementById(1210))->IsChecked();
  }

  CDialogElement* name_;
  CDialogElement* mask_;
  SetupElem* setup_;
  int init_calls = 0;
  int ok_calls = 0;
  int cancel_calls = 0;
  std::vector<int32_t> dialog_commands;
  HWND name_window_during_run = nullptr;

 protected:
  bool OnInitDialog() override {
    ++init_calls;
    name_window_during_run = name_->GetSafeHwnd();
    return CElementDialog::OnInitDialog();
  }
  void OnOK() override {
    ++ok_calls;
    if (name_->ControlValue().AsText() == "bad") return;  // stays open
    CElementDialog::OnOK();
  }
  void OnCancel() override {
    ++cancel_calls;
    CElementDialog::OnCancel();
  }
  bool OnCommand(int32_t id, int32_t code) override {
    dialog_commands.push_back(id);
    return CElementDialog::OnCommand(id, code);
  }

 private:
  static TestValue Read(const CDialogElement* elem) {
    TestValue v;
    elem->GetBinValue(v);
    return v;
  }
};

class ModalDialogScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { kvui::ResetPromptScript(); }
  void TearDown() override { kvui::ResetPromptScript(); }
  static void Answer(const char* answer, const char* caption = "Processing Options") {
    kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  static std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript()) {
      if (!r.warning.empty()) warnings.push_back(r.warning);
    }
    return warnings;
  }
};

TEST_F(ModalDialogScriptTest, AnsweredValuesAndPressesAreSavedOnOk) {
  OptionsDialog dialog;
  Answer("Name=Rover 2");
  Answer("Elevation mask=10");
  Answer("Use auto import");  // a check box pressed by name toggles
  Answer("OK");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.init_calls, 1);
  EXPECT_EQ(dialog.ok_calls, 1);
  EXPECT_EQ(dialog.NameValue(), "Rover 2");
  EXPECT_EQ(dialog.MaskValue(), 10);
  EXPECT_TRUE(dialog.UseAutoImport());
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());

  // The windows lived for the run only.
  ASSERT_NE(dialog.name_window_during_run, nullptr);
  EXPECT_FALSE(IsWindow(dialog.name_window_during_run));
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
}

TEST_F(ModalDialogScriptTest, AnAnswersFileDrivesTheDialogWithPressesByName) {
  const char* file =
      "# the options of the rover job\n"
      "Processing Options -> Name=Rover 3\n"
      "Processing Options -> press Use auto import\n"
      "Processing Options -> Setup\n"
      "[333] -> press OK\n";
  std::vector<kvui::ScriptedAnswer> entries;
  std::string error;
  ASSERT_TRUE(kvui::ParseAnswers(file, &entries, &error)) << error;
  for (kvui::ScriptedAnswer& entry : entries) kvui::AddScriptedAnswer(std::move(entry));
  OptionsDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.NameValue(), "Rover 3");
  EXPECT_TRUE(dialog.UseAutoImport());
  EXPECT_EQ(dialog.setup_->commands, (std::vector<int32_t>{BN_CLICKED}));
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
}

TEST_F(ModalDialogScriptTest, CancelKeepsTheElementsData) {
  OptionsDialog dialog;
  Answer("Name=Rover 2");
  Answer("Cancel");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.cancel_calls, 1);
  EXPECT_EQ(dialog.NameValue(), "Base");
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(ModalDialogScriptTest, UnansweredDialogIsCancelledWithAWarning) {
  OptionsDialog dialog;
  Answer("OK", "Another Dialog");
  Answer("Name=Rover 2");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.cancel_calls, 1);
  EXPECT_EQ(dialog.NameValue(), "Base");
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("unanswered Dialog \"Processing Options\""), std::string::npos);
  EXPECT_EQ(kvui::UnusedScriptedAnswers().size(), 1u);  // the other dialog's
}

TEST_F(ModalDialogScriptTest, AnswersThatFitNothingCancelTheDialog) {
  struct Case {
    const char* answer;
    void (*prepare)(OptionsDialog&);
  };
  const Case cases[] = {
      {"Missing field=1", nullptr},
      {"Elevation mask=ten", nullptr},
      {"Elevation mask=99999999999", nullptr},
      {"Name=x", [](OptionsDialog& d) { d.name_->EnableElem(false); }},
      {"Use auto import=1", [](OptionsDialog& d) { d.setup_->Show(false); }},
      {"Setup", [](OptionsDialog& d) { d.setup_->EnableElem(false); }},
      {"Auto import=1", nullptr},  // a container takes no input
      {"Name", nullptr},           // not a button
      {"1234", nullptr},           // no such control
      {"Yes", nullptr},
  };
  for (const Case& c : cases) {
    kvui::ResetPromptScript();
    OptionsDialog dialog;
    if (c.prepare) c.prepare(dialog);
    Answer(c.answer);
    Answer("OK");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.answer;
    EXPECT_EQ(dialog.ok_calls, 0) << c.answer;
    EXPECT_EQ(dialog.MaskValue(), 15) << c.answer;
    ASSERT_EQ(Warnings().size(), 1u) << c.answer;
    EXPECT_NE(Warnings()[0].find("does not fit"), std::string::npos) << c.answer;
    EXPECT_EQ(kvui::UnusedScriptedAnswers().size(), 1u) << c.answer;
  }
}

TEST_F(ModalDialogScriptTest, ClicksGoToTheHoldingElementBeforeTheDialog) {
  OptionsDialog dialog;
  Answer("Setup");  // handled by its container
  Answer("1211");   // the same, by control id
  Answer("Apply");  // nobody holding it handles it: the dialog sees it
  Answer("1");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.setup_->commands, (std::vector<int32_t>{BN_CLICKED, BN_CLICKED}));
  EXPECT_EQ(dialog.dialog_commands, (std::vector<int32_t>{1002, IDOK}));
}

TEST_F(ModalDialogScriptTest, RefusedOkKeepsTheDialogOpenForTheNextAnswer) {
  OptionsDialog dialog;
  Answer("Name=bad");
  Answer("OK");
  Answer("Name=good");
  Answer("OK");
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.ok_calls, 2);
  EXPECT_EQ(dialog.NameValue(), "good");
}

TEST_F(ModalDialogScriptTest, AnswerByDialogIdIgnoresTheCaption) {
  OptionsDialog dialog;
  kvui::AddScriptedAnswer({"", 333, "Elevation mask=5"});
  kvui::AddScriptedAnswer({"", 334, "Cancel"});
  kvui::AddScriptedAnswer({"", 333, "OK"});
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.MaskValue(), 5);
  ASSERT_EQ(kvui::UnusedScriptedAnswers().size(), 1u);
  EXPECT_EQ(*kvui::UnusedScriptedAnswers()[0].id, 334);
}

TEST_F(ModalDialogScriptTest, ADisabledOkButtonCannotBeBypassed) {
  OptionsDialog dialog;
  auto* ok = new CButtonDialogElem("OK", IDOK, 0, nullptr);
  dialog.AddItem(ok, 4, 1.0, true);
  ok->EnableElem(false);
  Answer("OK");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.ok_calls, 0);
}

}  // namespace
