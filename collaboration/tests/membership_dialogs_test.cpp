// The membership pages of the users' and groups' properties dialogs and the
// choosers they open, driven by scripted answers as a user would drive
// them.
#include <memory>
#include <string>
#include <vector>

#include "collaboration/tests/vumo_module_fixture.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/objcore/app_folders.h"
#include "platform/objcore/error_reporter.h"
#include "platform/ui/prompt_script.h"

namespace {

// Plays whole dialog sessions from a script. A test queues its answers with Answer, then
// RunProperties opens the dialog modally and the prompt script feeds it, including the choosers
// and message boxes that open on top. Since the modal call returns only when the dialog ends, the
// answers have to be queued beforehand. The outcome is read from the dialog's return code, from
// the transcript through Records and Warnings, and from the membership sets through Names. Script
// and transcript are shared by the process, hence the resets around each test.
class MembershipDialogs : public VumoModuleTest {
 protected:
  void SetUp() override {
    VumoModuleTest::SetUp();
    kvui::ResetPromptScript();
  }
  void TearDown() override {
    kvui::ResetPromptScript();
    VumoModuleTest::TearDown();
  }
  // The caption says which open dialog the answer is for. The answer presses a button ("OK"),
  // picks a row ("list=Bob") or fills a field ("Full name=Jan Kowal").
  static void Answer(const std::string& caption, const char* answer) {
    kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  // Runs the properties dialog of `objects` under `caption` on the answers
  // given so far.
  int32_t RunProperties(const char* caption, std::vector<IPropertyObject*> objects) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
    for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
    // Declared after set, so the dialog is destroyed first, while the set it was made from is
    // still held.
    std::unique_ptr<CElementDialog> dialog(
        CreatePropertiesDialog(nullptr, caption, set.Get(), env_.Get(), false, 0, 0, nullptr));
    // -1 is neither IDOK nor IDCANCEL, so a dialog that could not be made fails the caller's
    // comparison.
    if (!dialog) return -1;
    return dialog->DoModal();
  }
  // Works from either side: a user gives the names of its groups, a group those of its users. The
  // names are sorted, so expectations do not depend on the order of joining. An object whose
  // membership cannot be read gives an empty list, the same as one without members.
  static std::vector<YString> Names(IPropertyObject* o) {
    ComPtr<IPropertyObjectSet> members;
    std::vector<YString> names;
    if (o->get_Members(kRemoteMembership, nullptr, &members) != S_OK) return names;
    for (uint32_t i = 0; i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      names.push_back(Text(m.Get(), kRemoteName));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<kvui::PromptRecord> Records(const char* kind) {
    std::vector<kvui::PromptRecord> found;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (r.kind == kind) found.push_back(r);
    return found;
  }
  // Keeps the transcript's order, so a test can match warnings to its answers by index.
  static std::vector<std::string> Warnings() {
    std::vector<std::string> warnings;
    for (const kvui::PromptRecord& r : kvui::PromptTranscript())
      if (!r.warning.empty()) warnings.push_back(r.warning);
    return warnings;
  }
  // Joins from the user's side and takes the user first, the reverse of ServerJobTest::Join.
  void Join(IPropertyObject* user, IPropertyObject* group) {
    ComPtr<IPropertyObjectSet> groups;
    ASSERT_EQ(user->get_Members(kRemoteMembership, nullptr, &groups), S_OK);
    ASSERT_EQ(groups->insert(group, 1, nullptr, -1), S_OK);
  }
};

using Names_ = std::vector<YString>;

TEST_F(MembershipDialogs, GroupMembersChangeOnlyWhenThePageIsSaved) {
  // The second round has names of its own, so nothing saved by the first can pass for its result.
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "OK" : "Cancel");
    kvui::ResetPromptScript();
    ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, save ? "Anna" : "Anna2");
    ComPtr<IPropertyObject> bob = Shared(CLSID_RemoteUser, save ? "Bob" : "Bob2");
    ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, save ? "Field" : "Field2");
    Join(anna.Get(), field.Get());

    // The group starts with Anna; the page then adds Bob and removes Anna. OK has to leave Bob
    // alone in the group, while Cancel has to leave Anna2 alone, as before.
    Answer("Field", "Add user...");
    // The chooser offers only users outside the group: Anna is not there.
    Answer("Users", save ? "list=Bob" : "list=Bob2");
    Answer("Users", "OK");
    // Remove User works on the selected row and is disabled without one, so the selection comes
    // first.
    Answer("Field", save ? "list=Anna" : "list=Anna2");
    Answer("Field", "Remove User");
    Answer("Field", save ? "OK" : "Cancel");
    EXPECT_EQ(RunProperties("Field", {field.Get()}), save ? IDOK : IDCANCEL);
    // The message after << is evaluated only when the check fails, and then the list is not empty,
    // so front() has something to return.
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();

    if (save) {
      EXPECT_EQ(Names(field.Get()), Names_{"Bob"});
      EXPECT_EQ(Names(bob.Get()), Names_{"Field"}) << "the relation shows on both sides";
      EXPECT_TRUE(Names(anna.Get()).empty());
    } else {
      EXPECT_EQ(Names(field.Get()), Names_{"Anna2"});
      EXPECT_TRUE(Names(bob.Get()).empty());
    }
  }
}

TEST_F(MembershipDialogs, ChooserLeavesOutMembersAndNeedsASelectionForOk) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  Join(anna.Get(), field.Get());
  Answer("Field", "Add user...");
  Answer("Users", "list=Anna");  // a member already: not offered
  Answer("Field", "Add user...");
  Answer("Users", "OK");  // nothing selected: OK is disabled
  Answer("Field", "Remove User");  // nothing selected: disabled too
  Answer("Field", "Cancel");
  EXPECT_EQ(RunProperties("Field", {field.Get()}), IDCANCEL);
  const std::vector<std::string> warnings = Warnings();
  // Of the six answers, both "Add user..." and the final "Cancel" fit; the other three leave one
  // warning apiece, in script order.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("\"list=...\" does not fit"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find("\"OK\" does not fit"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[2].find("\"Remove User\" does not fit"), std::string::npos) << warnings[2];
  EXPECT_EQ(Names(field.Get()), Names_{"Anna"});
}

// Goes from the group's page to the user chooser, to the new user's own dialog and from there to
// the group chooser. OK is refused twice on the way, first for the missing group and then for the
// blank in the name, and the dialog must stay open each time for the following answers to find it.
TEST_F(MembershipDialogs, NewUserFromAGroupPageIsCheckedThenJoinsCollectionAndGroup) {
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  // The message boxes of a refusal carry the application's name as caption, so the answers that
  // dismiss them are addressed to it.
  const std::string app = GetAppName();

  Answer("Field", "Add user...");
  Answer("Users", "New User...");
  // The new user's own properties dialog (no caption).
  Answer("", "User name=Jan Kowal");
  Answer("", "Full name=Jan Kowal");
  Answer("", "Password=s3cret");
  Answer("", "OK");  // refused: a user needs a group
  Answer(app, "OK");
  Answer("", "Add to group...");
  Answer("Groups", "list=Field");
  Answer("Groups", "OK");
  Answer("", "OK");  // refused: a blank in the user name
  Answer(app, "OK");
  // Only the name is entered again. The password and full name typed before the refusals must have
  // been kept, which the checks on the found user confirm.
  Answer("", "User name=JanK");
  Answer("", "OK");
  Answer("Field", "OK");
  EXPECT_EQ(RunProperties("Field", {field.Get()}), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
  // Warnings show answers that did not fit; this catches those that were never reached, for
  // instance because a dialog closed too early.
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());

  const std::vector<kvui::PromptRecord> boxes = Records("MessageBox");
  // One box for each refusal: index 0 is the missing group, index 1 the name.
  ASSERT_EQ(boxes.size(), 2u);
  // The name's refusal reaches the user with its reason.
  EXPECT_EQ(boxes[1].text, TErrorReporter::ErrorToText(MakeHResult(0x80040015u), "", "", ""));
  // Goes through the whole transcript and not just the message boxes, since any prompt's text
  // could give the password away.
  for (const kvui::PromptRecord& r : kvui::PromptTranscript())
    EXPECT_EQ(r.text.find("s3cret"), std::string::npos) << "the password never shows: " << r.text;

  ComPtr<IPropertyObject> found;
  ASSERT_EQ(Collection(CLSID_RemoteUser)->find_by_key(TBinValue<YString>("JanK"), &found), S_OK);
  ASSERT_TRUE(found);
  EXPECT_EQ(Text(found.Get(), kRemotePassword), "s3cret");
  EXPECT_EQ(Text(found.Get(), kRemoteFullName), "Jan Kowal");
  EXPECT_EQ(Names(found.Get()), Names_{"Field"});
  EXPECT_EQ(Names(field.Get()), Names_{"JanK"});
}

// The removal is only pending on the page when OK is refused. The dialog stays open behind the
// message box, so it takes a Cancel to end it, and that drops the removal: Anna is still in Field.
TEST_F(MembershipDialogs, UserPageRefusesToLeaveTheUserWithoutAGroup) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  Join(anna.Get(), field.Get());
  Answer("Anna", "list=Field");
  Answer("Anna", "Remove from group");
  Answer("Anna", "OK");
  Answer(GetAppName(), "OK");
  Answer("Anna", "Cancel");
  EXPECT_EQ(RunProperties("Anna", {anna.Get()}), IDCANCEL);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
  ASSERT_EQ(Records("MessageBox").size(), 1u);
  EXPECT_EQ(Names(anna.Get()), Names_{"Field"});
}

TEST_F(MembershipDialogs, SeveralObjectsGetNoMembershipPage) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> bob = Shared(CLSID_RemoteUser, "Bob");
  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
  set->insert(anna.Get(), 0, nullptr, -1);
  set->insert(bob.Get(), 0, nullptr, -1);
  // Made here and not through RunProperties, because the dialog is inspected without being run.
  std::unique_ptr<CElementDialog> dialog(
      CreatePropertiesDialog(nullptr, "Users", set.Get(), env_.Get(), false, 0, 0, nullptr));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(static_cast<CPropertiesDialog*>(dialog.get())->GetPropertyElement(kRemoteMembership), nullptr);
  // Shows that the elements already exist before DoModal, so the null above means there is no
  // membership page and not that nothing has been built yet.
  EXPECT_NE(static_cast<CPropertiesDialog*>(dialog.get())->GetPropertyElement(kRemoteFullName), nullptr);
}

}  // namespace
