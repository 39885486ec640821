// The remote users dialog driven as a user drives it: ">>" and "<<", the
// project's grants that outlive their users, and "Remove" with its
// confirmations.
#include "platform/objcore/app_folders.h"
#include "platform/objcore/error_reporter.h"
#include "project/users/tests/remote_users_fixture.h"

namespace {

using Names = std::vector<YString>;
// Scripted answers are matched to a window by its title, so this has to equal the dialog's
// caption.
const std::string kTitle = "Remote Users Management";

// The tests drive the dialog in two ways. Either answers are queued first and a modal run consumes
// them, or the dialog is opened without a modal loop and the test selects and presses directly.
// Both then compare the stored users and groups, the project's grants and the message boxes shown.
class RemoteUsersDialog : public RemoteUsersTest {
 protected:
  // The dialog on the project, not yet shown (DoModal shows it until the
  // scripted answers close it).
  std::unique_ptr<CRemoteUsersDlg> DialogOnTheProject() {
    // The dialog expects the project as the first object of the set. The check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    ComPtr<IPropertyObjectSet> objects;
    EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &objects), S_OK);
    objects->insert(project_.Get(), 0, nullptr, -1);
    return std::make_unique<CRemoteUsersDlg>(nullptr, objects.Get(), env_.Get());
  }

  // The texts of the message boxes shown so far, in order.
  static std::vector<std::string> MessageBoxTexts() {
    std::vector<std::string> texts;
    // The transcript also records other kinds of prompts, so only message boxes are picked out for
    // comparison.
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (r.kind == "MessageBox") texts.push_back(r.text);
    return texts;
  }
};

// Goes through the whole modal run by script, then repeats the root case on an opened dialog. The
// grants go from the user alone, to the user and Office, to Office alone after the list row is
// removed.
TEST_F(RemoteUsersDialog, ArrowsPutTheTreeSelectionIntoTheProjectAndTakeListRowsOut) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());

  // The answers must be queued before the modal call below, which takes them in this order until
  // "Close" ends it.
  Answer(kTitle, "tree=All Users/Field/Anna");
  Answer(kTitle, ">>");
  Answer(kTitle, ">>");  // in the project already: nothing more
  Answer(kTitle, "tree=All Users/Office");
  Answer(kTitle, ">>");
  Answer(kTitle, "list=Anna");
  Answer(kTitle, "<<");
  Answer(kTitle, "<<");  // nothing selected any more: disabled
  Answer(kTitle, "Close");
  ComPtr<IPropertyObjectSet> objects;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &objects), S_OK);
  objects->insert(project_.Get(), 0, nullptr, -1);
  EXPECT_EQ(RunRemoteUsersDialog(nullptr, objects.Get(), env_.Get()), IDCANCEL);
  const std::vector<std::string> warnings = Warnings();
  // The one warning belongs to the second "<<", which was scripted on purpose while the button was
  // disabled. A further warning would mean that another step did not fit the dialog.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"<<\" does not fit"), std::string::npos) << warnings[0];
  EXPECT_EQ(GrantNames(), Names{"Office"});

  // With the root selected every group goes in, one grant each, no user.
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  // Office was already granted and is not added again, so only Field is appended. The member of
  // Field gets no grant, because the root yields groups only.
  EXPECT_EQ(GrantNames(), (Names{"Office", "Field"}));
  EXPECT_EQ(ListedNames(*dialog), (Names{"Office", "Field"})) << "the list follows the project";
}

// Checks the buttons at three points: the root selected in an empty store, a group selected in the
// tree, and a row selected in the list.
TEST_F(RemoteUsersDialog, ButtonsFollowTheSelections) {
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  auto enabled = [&](int32_t id) { return dialog->GetRoot().FindElementById(id)->IsElemEnabled(); };
  // With no groups the root puts nothing into the selection, so the buttons that need one are off
  // while the two that create objects stay on.
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users"));
  EXPECT_FALSE(enabled(kIdAddToProject)) << "no groups: the root gives nothing";
  EXPECT_FALSE(enabled(kIdRemove));
  EXPECT_FALSE(enabled(kIdRemoveFromProject));
  EXPECT_TRUE(enabled(kIdAddUser));
  EXPECT_TRUE(enabled(kIdAddGroup));
  // The group is created while the dialog is open; it can be selected on the next line only
  // because the tree follows the collection's posts.
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  EXPECT_TRUE(enabled(kIdAddToProject));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  ASSERT_TRUE(dialog->GetList()->PutInput("Field"));
  EXPECT_TRUE(enabled(kIdRemoveFromProject));
}

// A grant is kept apart from its user. It survives when the user disappears with a group, is
// hidden from the list meanwhile, and is picked up again by a new user of exactly the same name.
TEST_F(RemoteUsersDialog, GrantOfAGoneUserStaysAndASameNamedUserTakesItOver) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Join(anna.Get(), field.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field/Anna"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));

  // Removing her only group takes her out of the store, not out of the project.
  Answer("Warning", "OK");
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  ASSERT_TRUE(Press(*dialog, kIdRemove));
  // The user belonged to Field only, so removing the group leaves no users in the store, while
  // Office remains as the one group.
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 0u);
  EXPECT_EQ(Collection(CLSID_RemoteUsersGroup)->count(), 1u);
  EXPECT_EQ(GrantNames(), Names{"Anna"});
  EXPECT_TRUE(ListedNames(*dialog).empty()) << "a grant without its user is not listed";

  // A name that differs in case is someone else; the same name takes the grant.
  ComPtr<IPropertyObject> other = Shared(CLSID_RemoteUser, "ANNA");
  ComPtr<IPropertyObject> again = Shared(CLSID_RemoteUser, "Anna");
  Join(other.Get(), office.Get());
  Join(again.Get(), office.Get());
  // The other spelling goes first. If names were compared without case, it would take over the old
  // grant here and the later check would find only one.
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Office/ANNA"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Office/Anna"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));
  // The first grant is the old one taken over in place, and the second was made for the other
  // spelling. Two presses therefore end with two grants, not three.
  EXPECT_EQ(GrantNames(), (Names{"Anna", "ANNA"}));
  EXPECT_EQ(ListedNames(*dialog), (Names{"Anna", "ANNA"}));
  EXPECT_TRUE(Warnings().empty());
}

// One user is in Field only and the other in both Field and Office. That makes the difference
// between leaving one of two groups, which is silent, and leaving the last one, which asks first.
TEST_F(RemoteUsersDialog, RemoveAsksBeforeUsersGoAndCancelKeepsEverything) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> bob = Shared(CLSID_RemoteUser, "Bob");
  Join(anna.Get(), field.Get());
  Join(bob.Get(), field.Get());
  Join(bob.Get(), office.Get());
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field/Bob"));
  ASSERT_TRUE(Press(*dialog, kIdAddToProject));

  Answer("Warning", "Cancel");
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  ASSERT_TRUE(Press(*dialog, kIdRemove));
  // Both counts are unchanged after Cancel, so the question comes before anything is deleted.
  EXPECT_EQ(Collection(CLSID_RemoteUsersGroup)->count(), 2u);
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 2u);

  // Bob is in two groups: leaving one asks nothing and keeps his grant.
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Office/Bob"));
  ASSERT_TRUE(Press(*dialog, kIdRemove));
  // Only the item under Office is gone; the same user is still shown under Field.
  EXPECT_EQ(TreeLines(*dialog->GetTree()),
            (std::vector<std::string>{"All Users", "All Users/Field", "All Users/Field/Anna", "All Users/Field/Bob",
                                      "All Users/Office"}));
  EXPECT_EQ(GrantNames(), Names{"Bob"});

  // His last group: asked, and his grant goes with him.
  Answer("Warning", "OK");
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field/Bob"));
  ASSERT_TRUE(Press(*dialog, kIdRemove));
  // Removing the user directly also deletes the grant, unlike removing the group, which leaves the
  // grant behind in the project.
  EXPECT_TRUE(GrantNames().empty());
  // The user who was left in Field is still stored.
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 1u);

  const std::vector<std::string> asked = MessageBoxTexts();
  // Three removals have been pressed but only two questions appear: the cancelled one for the
  // group and the one for the user's last group. Leaving Office asked nothing.
  EXPECT_EQ(asked, (std::vector<std::string>{"Some users will be removed", "User will be removed"}));

  // Removing at the root clears both remaining groups and the last user after a single question.
  Answer("Warning", "OK");
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users"));
  ASSERT_TRUE(Press(*dialog, kIdRemove));
  EXPECT_EQ(Collection(CLSID_RemoteUsersGroup)->count(), 0u);
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 0u);
  EXPECT_EQ(TreeLines(*dialog->GetTree()), std::vector<std::string>{"All Users"});
  EXPECT_TRUE(Warnings().empty());
}

// A refused name must leave the properties dialog open, so the next answer corrects it in the same
// dialog instead of opening a new one.
TEST_F(RemoteUsersDialog, NewGroupAndUserAreCheckedInTheirPropertiesDialogs) {
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  // Error boxes carry the application's name as their title, so their "OK" is scripted under it.
  const std::string app = GetAppName();
  Answer(kTitle, "Add Group");
  Answer("Group", "Name=Office");  // taken
  Answer("Group", "OK");
  Answer(app, "OK");
  Answer("Group", "Name=Field crew");
  Answer("Group", "OK");
  // The new group can be selected by its path straight away, because the tree has received the
  // post of its creation.
  Answer(kTitle, "tree=All Users/Field crew");
  Answer(kTitle, "Add User");
  // The space makes this name fail the alphanumeric check; "JanK" passes later without the full
  // name being typed again.
  Answer("User", "User name=Jan K");
  Answer("User", "Full name=Jan Kowal");
  Answer("User", "OK");
  Answer(app, "OK");
  Answer("User", "User name=JanK");
  Answer("User", "OK");
  Answer(kTitle, "Add User");
  Answer("User", "Cancel");
  Answer(kTitle, "Close");
  std::unique_ptr<CRemoteUsersDlg> dialog = DialogOnTheProject();
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();

  const std::vector<std::string> errors = MessageBoxTexts();
  // The boxes must come in the order of the script: first the group name in use, then the user
  // name with the space.
  EXPECT_EQ(errors, (std::vector<std::string>{TErrorReporter::ErrorToText(KV_E_NAME_IN_USE, "", "", ""),
                                              TErrorReporter::ErrorToText(KV_E_NAME_NOT_ALPHANUMERIC, "", "", "")}));
  // The modal run has ended, so the window is created again and the tree filled from the store;
  // what it shows now is what was really kept.
  ASSERT_TRUE(dialog->Create());
  EXPECT_EQ(TreeLines(*dialog->GetTree()),
            (std::vector<std::string>{"All Users", "All Users/Field crew", "All Users/Field crew/JanK",
                                      "All Users/Office"}));
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 1u) << "the cancelled user is not kept";
}

// An empty name is refused for both kinds of object. The user is then cancelled and the group is
// given a name, so only the group may remain.
TEST_F(RemoteUsersDialog, ANewUserOrGroupWithoutANameIsRefusedAndTheDialogStaysOpen) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  const std::string app = GetAppName();
  std::unique_ptr<CRemoteUsersDlg> dialog = OpenDialog();
  ASSERT_TRUE(dialog->GetTree()->PutInput("All Users/Field"));
  // Other fields are filled in but not the user name, so the refusal cannot be put down to an
  // untouched dialog.
  Answer("User", "Full name=Jan Kowal");
  Answer("User", "OK");
  Answer(app, "OK");
  Answer("User", "Cancel");
  ASSERT_TRUE(Press(*dialog, kIdAddUser));
  Answer("Group", "OK");
  Answer(app, "OK");
  Answer("Group", "Name=Office");
  Answer("Group", "OK");
  ASSERT_TRUE(Press(*dialog, kIdAddGroup));
  // No answer may be left over. This shows that each refusal box appeared and that the dialogs
  // stayed open for the answers that followed.
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());

  const std::vector<std::string> errors = MessageBoxTexts();
  const std::string unnamed = TErrorReporter::ErrorToText(KV_E_NAME_EMPTY, "", "", "");
  EXPECT_EQ(errors, (std::vector<std::string>{unnamed, unnamed}));
  EXPECT_EQ(Collection(CLSID_RemoteUser)->count(), 0u) << "no unnamed user is stored";
  EXPECT_EQ(TreeLines(*dialog->GetTree()), (std::vector<std::string>{"All Users", "All Users/Field",
                                                                     "All Users/Office"}));
}

// A password reaches the server's digest check in the code page of remote
// connections: one it cannot hold (Chinese, Greek) would be another password
// there ("????"), so the user's dialog refuses it with its reason and stays
// open; German is the code page's and is taken as typed.
TEST_F(RemoteUsersDialog, APasswordTheCodePageCannotHoldIsRefusedInTheUsersDialog) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  const std::string app = GetAppName();
  // A user is added to the selected group, so the group has to be chosen before "Add User".
  Answer(kTitle, "tree=All Users/Field");
  Answer(kTitle, "Add User");
  Answer("User", "User name=JanK");
  Answer("User", "Password=\xE6\xB5\x8B\xE9\x87\x8F\xE6\xB5\x8B\xE9\x87\x8F");  // 测量测量
  Answer("User", "OK");
  Answer(app, "OK");
  // The dialog is still open after the first refusal, so only the password is typed again.
  Answer("User", "Password=\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");  // Καλημέρα
  Answer("User", "OK");
  Answer(app, "OK");
  // The literal is split after \x9F because the following "e" is a hexadecimal digit and would be
  // read as part of the escape; the split before "2026" is there for the same reason. The umlaut,
  // the sharp s and the dash all exist in WINDOWS-1252.
  Answer("User", "Password=Gr\xC3\xBC\xC3\x9F" "e\xE2\x80\x94" "2026");  // Grüße—2026
  Answer("User", "OK");
  Answer(kTitle, "Close");
  EXPECT_EQ(DialogOnTheProject()->DoModal(), IDCANCEL);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();

  const std::vector<std::string> errors = MessageBoxTexts();
  const std::string refused = TErrorReporter::ErrorToText(MakeHResult(0x80070459u), "", "", "");
  // Two refusals and not three: the last password brings up no box.
  EXPECT_EQ(errors, (std::vector<std::string>{refused, refused}));
  EXPECT_NE(refused.find("WINDOWS-1252"), std::string::npos) << "the box names the code page: " << refused;
  // An ASSERT, because the lines below read the first user and need it to exist.
  ASSERT_EQ(Collection(CLSID_RemoteUser)->count(), 1u);
  ComPtr<IPropertyObject> user;
  ASSERT_EQ(Collection(CLSID_RemoteUser)->get_at(0, &user), S_OK);
  TBinValue<YString> password;
  ASSERT_EQ(user->get_Value(kRemotePassword, &password, 0), S_OK);
  // The value is stored as the UTF-8 text that was typed, not as code page bytes.
  EXPECT_EQ(password.Get(), "Gr\xC3\xBC\xC3\x9F" "e\xE2\x80\x94" "2026");
}

TEST_F(RemoteUsersDialog, AnEmptyObjectSetIsRefused) {
  ComPtr<IPropertyObjectSet> none;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &none), S_OK);
  // The constructor reports the failure by throwing an HRESULT; only the type of the exception is
  // checked here, not its value.
  EXPECT_THROW(CRemoteUsersDlg(nullptr, none.Get(), env_.Get()), HRESULT);
}

}  // namespace
