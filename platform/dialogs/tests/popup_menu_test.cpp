// Shortcut menus answered by the prompt script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/popup_menu.h"
#include "platform/ui/ui.h"

namespace {

// Records the commands a menu sends it.
class Owner : public IWindowHandler {
 public:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_COMMAND) commands.push_back(static_cast<int32_t>(wparam & 0xFFFF));
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  std::vector<int32_t> commands;
};

class PopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::ResetPromptScript();
    menu_ = CreatePopupMenu();
    ASSERT_TRUE(AppendMenu(menu_, MF_STRING, 5004, "Add to group..."));
    ASSERT_TRUE(AppendMenu(menu_, MF_STRING, 5005, "Remove from group"));
  }
  void TearDown() override {
    DestroyMenu(menu_);
    kvui::ResetPromptScript();
  }
  static void Answer(const char* answer) { kvui::AddScriptedAnswer({"", std::nullopt, answer}); }
  HMENU menu_ = nullptr;
};

TEST_F(PopupMenuTest, TrackingReturnsTheItemNamedByTextOrId) {
  struct Case {
    const char* answer;
    int32_t chosen;
    bool warned;
  } cases[] = {{"Remove from group", 5005, false},
               {"5004", 5004, false},
               {"Cancel", 0, false},
               {"Rename", 0, true},
               {nullptr, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer != nullptr ? c.answer : "(no answer)");
    kvui::ResetPromptScript();
    if (c.answer != nullptr) Answer(c.answer);
    EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 20, 0, nullptr, nullptr), c.chosen);
    const std::vector<kvui::PromptRecord> transcript = kvui::PromptTranscript();
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript[0].kind, "Menu");
    EXPECT_EQ(transcript[0].text, "Add to group...\nRemove from group\n") << "the menu lists its items";
    EXPECT_EQ(!transcript[0].warning.empty(), c.warned);
  }
}

TEST_F(PopupMenuTest, WithoutReturnCommandTheChoiceGoesToTheOwner) {
  Owner owner;
  HWND hwnd = CreateWindow("Test", "", WS_POPUP, CRect(), nullptr, 0, &owner);
  Answer("Add to group...");
  Answer("Cancel");
  EXPECT_EQ(TrackPopupMenu(menu_, TPM_RIGHTBUTTON, 0, 0, 0, hwnd, nullptr), 1);
  EXPECT_EQ(TrackPopupMenu(menu_, TPM_RIGHTBUTTON, 0, 0, 0, hwnd, nullptr), 0);
  EXPECT_EQ(owner.commands, std::vector<int32_t>{5004});
  DestroyWindow(hwnd);
}

TEST_F(PopupMenuTest, ADestroyedMenuTakesNothingAndShowsNothing) {
  HMENU gone = CreatePopupMenu();
  ASSERT_TRUE(DestroyMenu(gone));
  EXPECT_FALSE(DestroyMenu(gone));
  EXPECT_FALSE(AppendMenu(gone, MF_STRING, 1, "x"));
  Answer("1");
  EXPECT_EQ(TrackPopupMenu(gone, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
  EXPECT_TRUE(kvui::PromptTranscript().empty());
}

}  // namespace
