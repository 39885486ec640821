// Edit fields show what was typed, or bullets for a masked (password)
// field, while the element's value stays the clear text.
#include <gtest/gtest.h>

#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/tests/test_value.h"
#include "platform/ui/ui.h"

namespace {

using kvdlg::testing::TestValue;

std::string WindowText(const CDialogElement* elem) {
  char buffer[256] = {};
  GetWindowText(elem->GetSafeHwnd(), buffer, sizeof buffer);
  return buffer;
}

std::string Bullets(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += CEditDialogElem::kMaskCharacter;
  return s;
}

// Notes what its fields show when OK is pressed, while the windows live.
class LoginDialog : public CElementDialog {
 public:
  LoginDialog() : CElementDialog(nullptr, "Login", nullptr, false, 0) {
    user_ = new CEditDialogElem("User", 1000, 0, nullptr);
    password_ = new CEditDialogElem("Password", 1001, 0, nullptr, ES_PASSWORD);
    password_->SetBinValue(TestValue::Text("old"));
    AddItem(user_, 0, 1.0, true);
    AddItem(password_, 1, 1.0, true);
  }
  CEditDialogElem* user_;
  CEditDialogElem* password_;
  std::string shown_at_start;
  std::string shown_user;
  std::string shown_password;

 protected:
  bool OnInitDialog() override {
    const bool ok = CElementDialog::OnInitDialog();
    shown_at_start = WindowText(password_);
    return ok;
  }
  void OnOK() override {
    shown_user = WindowText(user_);
    shown_password = WindowText(password_);
    CElementDialog::OnOK();
  }
};

class MaskedEditTest : public ::testing::Test {
 protected:
  void SetUp() override { kvui::ResetPromptScript(); }
  void TearDown() override { kvui::ResetPromptScript(); }
};

TEST_F(MaskedEditTest, MaskedFieldShowsBulletsAndKeepsTheClearText) {
  LoginDialog dialog;
  kvui::AddScriptedAnswer({"Login", std::nullopt, "User=anna"});
  kvui::AddScriptedAnswer({"Login", std::nullopt, "Password=p\xC3\xA4s 5"});
  kvui::AddScriptedAnswer({"Login", std::nullopt, "OK"});
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.shown_at_start, Bullets(3));
  EXPECT_EQ(dialog.shown_user, "anna");
  EXPECT_EQ(dialog.shown_password, Bullets(5)) << "one bullet per character, not per byte";
  EXPECT_EQ(dialog.password_->ElemValue().AsText(), "p\xC3\xA4s 5");
  EXPECT_EQ(dialog.password_->DisplayedText(), Bullets(5));
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) {
    EXPECT_TRUE(r.warning.empty()) << r.warning;
    EXPECT_EQ(r.text.find("p\xC3\xA4s"), std::string::npos) << r.text;
  }
}

TEST_F(MaskedEditTest, StyleAndNameChangesKeepTheWindowShowingTheField) {
  HWND parent = CreateWindow("Test", "", WS_POPUP, CRect(), nullptr, 0, static_cast<WNDPROC>(DefWindowProc));
  CEditDialogElem field("Password", 7, 0, nullptr);
  field.SetBinValue(TestValue::Text("abc"));
  ASSERT_TRUE(field.CreateElem(parent));
  EXPECT_EQ(WindowText(&field), "abc");
  field.SetEditStyle(ES_PASSWORD);
  EXPECT_EQ(WindowText(&field), Bullets(3));
  field.SetName("New password");
  EXPECT_EQ(WindowText(&field), Bullets(3)) << "the label is no part of the field's text";
  field.SetEditStyle(0);
  EXPECT_EQ(WindowText(&field), "abc");
  field.DestroyElem();
  DestroyWindow(parent);
}

}  // namespace
