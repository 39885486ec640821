// Shortcut menus answered by the prompt script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/popup_menu.h"
#include "platform/objcore/resources.h"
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

TEST_F(PopupMenuTest, AGrayedItemOrASeparatorCannotBeChosenAndTheRefusalIsWarned) {
  ASSERT_TRUE(AppendMenu(menu_, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(menu_, MF_GRAYED, 5006, "Split..."));
  Answer("Split...");
  EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 0);
  const auto transcript = kvui::PromptTranscript();
  ASSERT_EQ(transcript.size(), 1u);
  EXPECT_FALSE(transcript[0].warning.empty());
  EXPECT_EQ(transcript[0].text, "Add to group...\nRemove from group\n\nSplit... (grayed)\n");
  EXPECT_EQ(EnableMenuItem(menu_, 5006, MF_ENABLED), static_cast<int32_t>(MF_GRAYED));
  Answer("Split...");
  EXPECT_EQ(TrackPopupMenu(menu_, TPM_RETURNCMD, 0, 0, 0, nullptr, nullptr), 5006);
}

// A menu resource as a module keeps it, and the owner that grays items on
// the command-update pass.
class MenuOwner : public IWindowHandler {
 public:
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_KVUPDATECOMMANDUI) {
      auto* ui = reinterpret_cast<CCmdUI*>(lparam);
      if (ui->id == 101) ui->Enable(false);
      if (ui->id == 5701) ui->Enable(true);
      return 0;
    }
    if (msg == WM_COMMAND) commands.push_back(static_cast<int32_t>(wparam & 0xFFFF));
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }
  std::vector<int32_t> commands;
};

TEST_F(PopupMenuTest, ResourceMenusLoadWithSubMenusSeparatorsAndGrayedItems) {
  static const char kMenu[] =
      "# the epochs list's menu\n"
      "POPUP Epoch View\n"
      "  57634\tCopy\n"
      "  SEPARATOR\n"
      "  5701\tEnable\tGRAYED\n"
      "  101\tSplit...\n"
      "END\n";
  static const char kBroken[] = "POPUP Open\n  1\tOne\n";  // no END
  static const int kModule = 0;
  const ResourceEntry entries[] = {
      {"MENU", 100, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(kMenu), sizeof kMenu - 1},
      {"MENU", 102, LANG_NEUTRAL_ID, reinterpret_cast<const unsigned char*>(kBroken), sizeof kBroken - 1}};
  const ResourceTable table{entries, 2};
  RegisterModuleResources(&kModule, &table);
  HMENU bar = LoadRCMenu(&kModule, 100);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(LoadRCMenu(&kModule, 102), nullptr) << "a sub-menu without END";
  EXPECT_EQ(LoadRCMenu(&kModule, 103), nullptr) << "no such menu";
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetMenuItemCount(popup), 4);
  EXPECT_EQ(GetMenuItemID(popup, 0), 57634u);
  EXPECT_EQ(GetMenuState(popup, 1, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
  EXPECT_EQ(GetMenuState(popup, 5701, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);

  MenuOwner owner;
  HWND hwnd = CreateWindow("Owner", "", WS_POPUP, CRect(), nullptr, 0, &owner);
  EXPECT_EQ(KVEnableContextMenu(popup, hwnd), 2);
  EXPECT_EQ(GetMenuState(popup, 5701, MF_BYCOMMAND) & MF_GRAYED, 0u) << "enabled by its handler";
  EXPECT_EQ(GetMenuState(popup, 101, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED) << "grayed by its handler";
  EXPECT_EQ(GetMenuState(popup, 57634, MF_BYCOMMAND) & MF_GRAYED, 0u) << "no handler: as it was";
  Answer("Enable");
  EXPECT_EQ(TrackPopupMenu(popup, TPM_RIGHTBUTTON, 0, 0, 0, hwnd, nullptr), 1);
  EXPECT_EQ(owner.commands, std::vector<int32_t>{5701});
  DestroyWindow(hwnd);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(popup), -1) << "the sub-menu went with its menu";
  UnregisterModuleResources(&kModule);
}

}  // namespace

namespace {

TEST_F(PopupMenuTest, TheListingShowsCheckedAndDefaultItemsAndKeepsTheirPictures) {
  ASSERT_TRUE(AppendMenu(menu_, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenu(menu_, MF_STRING | MF_CHECKED, 5006, "Show offline"));
  EXPECT_EQ(GetMenuDefaultItem(menu_, 0, 0), static_cast<UINT>(-1));
  ASSERT_TRUE(SetMenuDefaultItem(menu_, 5004, 0));
  ASSERT_TRUE(SetMenuDefaultItem(menu_, 1, 1));  // by position: the mark moves
  EXPECT_EQ(GetMenuDefaultItem(menu_, 0, 0), 5005u);
  EXPECT_FALSE(SetMenuDefaultItem(menu_, 2, 1));  // a separator
  auto* picture = reinterpret_cast<HBITMAP>(0x55);
  ASSERT_TRUE(SetMenuItemBitmaps(menu_, 5004, MF_BYCOMMAND, picture, picture));
  EXPECT_EQ(GetMenuItemBitmap(menu_, 5004, MF_BYCOMMAND, true), picture);
  EXPECT_EQ(GetMenuItemBitmap(menu_, 5005, MF_BYCOMMAND, false), nullptr);
  Answer("Cancel");
  TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(kvui::PromptTranscript().at(0).text,
            "Add to group...\nRemove from group (default)\n\nShow offline (checked)\n");
}

}  // namespace
