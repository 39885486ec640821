// The remote users dialog's shortcuts: the tree's right-click menu, the
// Delete key in the tree, a double click on a project user and context
// help on the controls.
#include "platform/dialogs/popup_menu.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/html_help.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/ui.h"
#include "project/users/tests/remote_users_fixture.h"

namespace {

using Lines = std::vector<std::string>;
constexpr UINT kKeyDown = 0x0100;
constexpr WPARAM kDeleteKey = 0x2E;
constexpr UINT kDoubleClick = 0x0203;

class RemoteUsersShortcuts : public RemoteUsersTest {
 protected:
  // A right click on the tree item at that path (null: below every item).
  static void RightClick(CRemoteUsersDlg::CRemoteUsersTreeElem& tree, const char* path) {
    HWND window = tree.GetWindow(true);
    CRect rect;
    CPoint point{5, 1000};
    if (path != nullptr) {
      ASSERT_TRUE(tree.GetItemRect(tree.FindItem(path), &rect)) << path;
      point = CPoint{5, rect.top + 1};
    }
    ClientToScreen(window, &point);
    SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), kvhelp::PointToParam(point));
  }
  // The menus shown so far, their items one a line.
  static Lines Menus() {
    Lines menus;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (r.kind == "Menu") menus.push_back(r.text);
    return menus;
  }
};

TEST_F(RemoteUsersShortcuts, TheTreeMenuOffersWhatFitsTheItemAndRunsIt) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  ASSERT_EQ(SetText(anna.Get(), kRemoteFullName, "Anna Nowak"), S_OK);
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  CRemoteUsersDlg::CRemoteUsersTreeElem& tree = *dialog->GetTree();

  Answer("", "Add Group");
  Answer("Group", "Name=Office");
  Answer("Group", "OK");
  RightClick(tree, "All Users");
  Answer("", "Add User");
  Answer("User", "User name=Jan");
  Answer("User", "Full name=Jan Kowal");
  Answer("User", "OK");
  RightClick(tree, "All Users/Field");
  // The user's own name, untouched, is not taken as someone else's.
  Answer("", "Properties");
  Answer("Properties", "Full name=Anna Kowal");
  Answer("Properties", "OK");
  RightClick(tree, "All Users/Field/Anna");
  Answer("", "Cancel");
  RightClick(tree, "All Users/Office");
  RightClick(tree, nullptr);  // beside the items: no menu

  EXPECT_EQ(Menus(), (Lines{"Add User\nAdd Group\n", "Add User\n\nProperties\n", "Properties\n",
                            "Add User\n\nProperties\n"}));
  EXPECT_EQ(TreeLines(tree), (Lines{"All Users", "All Users/Field", "All Users/Field/Anna", "All Users/Field/Jan",
                                    "All Users/Office"}));
  EXPECT_EQ(Text(anna.Get(), kRemoteFullName), "Anna Kowal");
  EXPECT_EQ(Text(anna.Get(), kRemoteName), "Anna");
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
}

TEST_F(RemoteUsersShortcuts, AMenuFromTheKeyboardOpensAtTheCursor) {
  Shared(CLSID_RemoteUsersGroup, "Field");
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  CRemoteUsersDlg::CRemoteUsersTreeElem& tree = *dialog->GetTree();
  HWND window = tree.GetWindow(true);
  CRect rect;
  ASSERT_TRUE(tree.GetItemRect(tree.FindItem("All Users/Field"), &rect));
  CPoint cursor{5, rect.top + 1};
  ClientToScreen(window, &cursor);
  SetCursorPos(cursor.x, cursor.y);
  Answer("", "Cancel");
  SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), kvhelp::PointToParam(CPoint{-1, -1}));
  EXPECT_EQ(Menus(), Lines{"Add User\n\nProperties\n"});
}

TEST_F(RemoteUsersShortcuts, DeleteRemovesOnlyWhileTheTreeHasTheFocus) {
  Shared(CLSID_RemoteUsersGroup, "Field");
  Shared(CLSID_RemoteUsersGroup, "Office");
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  HWND tree = dialog->GetTree()->GetWindow(true);
  HWND list = dialog->GetList()->GetWindow(true);
  // Keys as the message loop brings them: posted to the window that has
  // the focus, offered to the dialog on their way.
  auto press = [](HWND window, WPARAM key) {
    ASSERT_TRUE(PostMessage(window, kKeyDown, key, 0));
    kvui::Pump();
  };

  SetFocus(list);
  press(list, kDeleteKey);
  press(tree, kDeleteKey);  // the tree does not have the focus
  SetFocus(tree);
  press(tree, 'A');
  EXPECT_EQ(Collection(CLSID_RemoteUsersGroup)->count(), 2u);
  ASSERT_TRUE(PostMessage(tree, kKeyDown, kDeleteKey, 0));
  EXPECT_EQ(Collection(CLSID_RemoteUsersGroup)->count(), 2u) << "only the loop delivers the key";
  kvui::Pump();
  EXPECT_EQ(TreeLines(*dialog->GetTree()), (Lines{"All Users", "All Users/Office"}));
  SetFocus(nullptr);
}

TEST_F(RemoteUsersShortcuts, ADoubleClickOnAProjectUserOpensItsProperties) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  ASSERT_EQ(SetText(anna.Get(), kRemoteFullName, "Anna Nowak"), S_OK);
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field/Anna"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  HWND list = dialog->GetList()->GetWindow(true);

  SendMessage(list, kDoubleClick, 0, 0);  // no row has the focus: nothing opens
  ASSERT_TRUE(dialog->GetList()->PutInput("Field"));
  ASSERT_TRUE(dialog->GetList()->PutInput("Anna"));
  Answer("", "Full name=Anna Kowal");
  Answer("", "OK");
  SendMessage(list, kDoubleClick, 0, 0);
  EXPECT_EQ(Text(anna.Get(), kRemoteFullName), "Anna Kowal") << "the focused row is the one selected last";
  std::vector<std::string> dialogs;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    if (r.kind == "Dialog") dialogs.push_back(r.caption);
  EXPECT_EQ(dialogs, std::vector<std::string>(2, "")) << "one dialog, untitled, for two answers";
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
}

TEST_F(RemoteUsersShortcuts, HelpFindsTheControlUnderThePointAndOpensTheApplicationHelp) {
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  HWND window = dialog->GetSafeHwnd();
  // Nothing lays the windows out here: the containers are made to fill
  // the dialog, the tree keeps its first place at (0, 0)-(100, 100) and the
  // list is put beside it.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 100, 50, 600, 400, SWP_NOZORDER));
  HWND list = dialog->GetList()->GetWindow(true);
  for (HWND control : {dialog->GetTree()->GetWindow(true), list})
    for (HWND holder = GetParent(control); holder != nullptr && holder != window; holder = GetParent(holder))
      ASSERT_TRUE(SetWindowPos(holder, nullptr, 0, 0, 600, 400, SWP_NOZORDER));
  ASSERT_TRUE(SetWindowPos(list, nullptr, 300, 0, 200, 300, SWP_NOZORDER));
  const struct {
    CPoint client;
    LRESULT id;
  } cases[] = {{{10, 10}, kIdUsersTree}, {{310, 10}, kIdProjectUserList}, {{700, 10}, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(SendMessage(window, WM_HELPHITTEST, 0, kvhelp::PointToParam(c.client)), c.id) << c.client.x;
  kvshell::ResetHelpRequests();
  SetAppDir("/opt/korvel/");
  // Help as the message loop brings it.
  ASSERT_TRUE(PostMessage(window, WM_COMMANDHELP, 1, 0));
  EXPECT_TRUE(kvshell::HelpRequests().empty());
  kvui::Pump();
  SetAppDir("");
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].file, "/opt/korvel/Help/Korvel Tools Help.chm");
}

}  // namespace
