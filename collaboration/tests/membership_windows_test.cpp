// The windows of the users' and groups' properties dialogs as a user meets
// them: the masked password field, the choosers reopening where they were
// closed, their help, and the shortcut menu of a membership list.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collaboration/tests/vumo_module_fixture.h"
#include "platform/dialogs/edit_element.h"
#include "platform/dialogs/popup_menu.h"
#include "platform/dialogs/properties_dialog.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/shell/html_help.h"
#include "platform/ui/messages.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/window.h"

namespace {

// The text is one that no control of a chooser accepts. ProbeChooser recognises the resulting
// warning by this very word in quotes, so the constant and the string searched for there have to
// change together.
constexpr const char* kProbe = "probe";

std::string WindowText(HWND hwnd) {
  char buffer[256] = {};
  // The text is cut at 255 characters plus the terminator, which is ample for the short field
  // texts compared here.
  GetWindowText(hwnd, buffer, sizeof buffer);
  return buffer;
}

class MembershipWindows : public VumoModuleTest {
 protected:
  void SetUp() override {
    VumoModuleTest::SetUp();
    // The script and the list of help requests live outside the fixture. Answers or requests left
    // by an earlier test would otherwise be consumed or counted by this one.
    kvui::ResetPromptScript();
    kvshell::ResetHelpRequests();
    // Window positions live in the options store of the host's environment.
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &host_), S_OK);
  }
  void TearDown() override {
    kvui::ResetPromptScript();
    VumoModuleTest::TearDown();
  }
  // Answers are queued before a dialog runs, because DoModal returns only once the dialog has
  // closed. The caption picks the window that takes the answer; an empty caption addresses the
  // shortcut menu.
  static void Answer(const std::string& caption, const char* answer) {
    kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  // The choosers run modally; the answer "probe" fits nothing in them, and
  // the warning it leaves is the moment to reach the open chooser's window
  // from here. The chooser is then cancelled.
  static void ProbeChooser(const std::string& caption, std::function<void(HWND)> probe) {
    Answer(caption, kProbe);
    // The sink keeps copies of the caption and the probe, since it fires only later, inside the
    // modal loop that RunProperties starts. Whatever the probe captures by reference must live
    // until then, and the sink has to be removed before those locals go.
    kvui::SetPromptWarningSink([caption, probe](const std::string& warning) {
      // Other warnings also reach the sink; only the one quoting the probe text shows that the
      // chooser is open.
      if (warning.find("\"probe\" does not fit") == std::string::npos) return;
      HWND chooser = FindWindow("ElementDialog", caption.c_str());
      // A failed assertion leaves only this lambda: the probe is skipped and the test runs on, so
      // callers preset their results to values the checks would reject.
      ASSERT_NE(chooser, nullptr);
      probe(chooser);
    });
  }
  // The dialog is built but has no modal loop yet. A test either calls Create and drives the
  // controls itself, or goes through RunProperties. The result may be null, which callers check.
  std::unique_ptr<CPropertiesDialog> OpenProperties(const char* caption, IPropertyObject* object) {
    ComPtr<IPropertyObjectSet> set;
    EXPECT_EQ(KVCoCreateFastPropertyObjectSet(false, &set), S_OK);
    set->insert(object, 0, nullptr, -1);
    return std::unique_ptr<CPropertiesDialog>(static_cast<CPropertiesDialog*>(
        CreatePropertiesDialog(nullptr, caption, set.Get(), host_.Get(), false, 0, 0, nullptr)));
  }
  // Each call builds and destroys its own dialog, so nothing but the stored options carries over
  // from one run to the next. The value -1 stands for a dialog that could not be made and equals
  // neither IDOK nor IDCANCEL.
  int32_t RunProperties(const char* caption, IPropertyObject* object) {
    std::unique_ptr<CPropertiesDialog> dialog = OpenProperties(caption, object);
    return dialog ? dialog->DoModal() : -1;
  }
  // Each side is a separate option, such as "Remote users\Manage Groups Window Position Left". A
  // side that cannot be read stays -1, so a missing position differs from an empty rectangle at
  // the origin.
  CRect StoredPosition(const char* chooser) {
    const char* sides[] = {"Left", "Top", "Right", "Bottom"};
    int32_t v[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
      TBinValue<int32_t> value;
      const std::string key = std::string("Remote users\\Manage ") + chooser + " Window Position " + sides[i];
      if (ReadProperty(host_.Get(), key, value, CLSID_Options) == S_OK) v[i] = value.Get();
    }
    return CRect(v[0], v[1], v[2], v[3]);
  }
  // The keys must be spelled exactly as in StoredPosition, or the chooser would not see the
  // rectangle written here.
  void StorePosition(const char* chooser, const CRect& rect) {
    const char* sides[] = {"Left", "Top", "Right", "Bottom"};
    const int32_t v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    for (int i = 0; i < 4; ++i) {
      const std::string key = std::string("Remote users\\Manage ") + chooser + " Window Position " + sides[i];
      ASSERT_EQ(WriteProperty(host_.Get(), key, TBinValue<int32_t>(v[i]), CLSID_Options), S_OK);
    }
  }
  // The membership set of a user holds its groups, so inserting the group there makes the user a
  // member. A failed assertion ends this helper only, not the calling test.
  static void Join(IPropertyObject* user, IPropertyObject* group) {
    ComPtr<IPropertyObjectSet> groups;
    ASSERT_EQ(user->get_Members(kRemoteMembership, nullptr, &groups), S_OK);
    ASSERT_EQ(groups->insert(group, 1, nullptr, -1), S_OK);
  }

  // The same environment goes to the dialogs and to the position helpers, so both look at one
  // options store.
  ComPtr<IUnknown> host_;
};

TEST_F(MembershipWindows, PasswordFieldShowsBulletsWhileThePropertyKeepsTheClearText) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  Join(anna.Get(), field.Get());
  ASSERT_EQ(SetText(anna.Get(), kRemotePassword, "abc"), S_OK);
  ASSERT_EQ(SetText(anna.Get(), kRemoteFullName, "Anna Nowak"), S_OK);

  std::unique_ptr<CPropertiesDialog> dialog = OpenProperties("Anna", anna.Get());
  ASSERT_TRUE(dialog);
  // Create makes the windows without a modal loop, which lets the test read and fill the controls
  // directly.
  ASSERT_TRUE(dialog->Create());
  CDialogElement* password = dialog->GetRoot().FindElement("Password");
  CDialogElement* full_name = dialog->GetRoot().FindElement("Full name");
  ASSERT_NE(password, nullptr);
  ASSERT_NE(full_name, nullptr);
  // The class is checked first because the static_cast below verifies nothing at run time.
  ASSERT_TRUE(password->IsClassOf("CEditDialogElem"));
  EXPECT_EQ(static_cast<CEditDialogElem*>(password)->GetEditStyle() & ES_PASSWORD, ES_PASSWORD);
  // The mask is a string and may take more than one byte, so lengths are counted in whole bullets:
  // three for "abc", and eight for "n3w pass", whose space counts too.
  const std::string bullet = CEditDialogElem::kMaskCharacter;
  EXPECT_EQ(WindowText(password->GetSafeHwnd()), bullet + bullet + bullet);
  EXPECT_EQ(WindowText(full_name->GetSafeHwnd()), "Anna Nowak") << "only the password is masked";

  ASSERT_TRUE(password->PutInput("n3w pass"));
  EXPECT_EQ(WindowText(password->GetSafeHwnd()).size(), 8 * bullet.size());
  // OK is what carries the typed text into the property, so the property is read only after the
  // dialog has ended.
  SendMessage(dialog->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(dialog->HasEnded());
  dialog->DestroyWindow();
  EXPECT_EQ(Text(anna.Get(), kRemotePassword), "n3w pass") << "the property reads back in clear";
}

TEST_F(MembershipWindows, ChoosersReopenWhereTheyWereClosed) {
  // A user is edited through the Groups chooser and a group through the Users chooser, so the two
  // cases cover both directions of the membership.
  struct Case {
    const char* chooser;  // caption and key word
    const char* keys;
    REFCLSID edited;
    const char* add;
  } cases[] = {{"Groups", "Groups", CLSID_RemoteUser, "Add to group..."},
               {"Users", "Users", CLSID_RemoteUsersGroup, "Add user..."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chooser);
    ComPtr<IPropertyObject> edited = Shared(c.edited, c.edited == CLSID_RemoteUser ? "Anna" : "Field");
    const char* name = c.edited == CLSID_RemoteUser ? "Anna" : "Field";

    // Nothing stored: the chooser stays where it opens, and its position
    // is stored when it closes.
    kvui::ResetPromptScript();
    // No real window gives this rectangle here, so the later comparison with an empty one fails if
    // the probe never ran.
    CRect opened(-1, -1, -1, -1);
    // The answers follow the order of the windows: the add command opens the chooser, the probe is
    // refused there, and the last answer cancels the properties dialog.
    Answer(name, c.add);
    ProbeChooser(c.chooser, [&opened](HWND chooser) {
      GetWindowRect(chooser, &opened);
      // Position (40, 30) with size 300 by 200 gives right 340 and bottom 230, the rectangle
      // expected in the store and at the next opening.
      SetWindowPos(chooser, nullptr, 40, 30, 300, 200, SWP_NOZORDER);  // the user moves it
    });
    Answer(name, "Cancel");
    EXPECT_EQ(RunProperties(name, edited.Get()), IDCANCEL);
    EXPECT_EQ(opened, CRect());
    EXPECT_EQ(StoredPosition(c.keys), CRect(40, 30, 340, 230));

    // The second opening starts there.
    kvui::ResetPromptScript();
    Answer(name, c.add);
    ProbeChooser(c.chooser, [&opened](HWND chooser) { GetWindowRect(chooser, &opened); });
    Answer(name, "Cancel");
    EXPECT_EQ(RunProperties(name, edited.Get()), IDCANCEL);
    EXPECT_EQ(opened, CRect(40, 30, 340, 230));

    // An empty stored rectangle moves nothing: the chooser opens where the
    // dialog places it.
    StorePosition(c.keys, CRect(500, 400, 500, 900));
    kvui::ResetPromptScript();
    Answer(name, c.add);
    ProbeChooser(c.chooser, [&opened](HWND chooser) { GetWindowRect(chooser, &opened); });
    Answer(name, "Cancel");
    EXPECT_EQ(RunProperties(name, edited.Get()), IDCANCEL);
    // The variable still held (40, 30, 340, 230) from the second opening, so an empty rectangle
    // proves that the probe ran again.
    EXPECT_EQ(opened, CRect());
    // The sink holds a reference to a local of this loop round and must be gone before the round
    // ends.
    kvui::SetPromptWarningSink(nullptr);
  }
}

TEST_F(MembershipWindows, ChooserHelpOpensTheApplicationTopicOrTheModulePopup) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  LRESULT answers[3] = {};
  // The start value -1 separates a hit test that answered 0 from one that was never sent.
  LRESULT hit_button = -1, hit_outside = -1;
  Answer("Anna", "Add to group...");
  ProbeChooser("Groups", [&](HWND chooser) {
    // With a first parameter of 1 the application help opens; with 0 the second parameter is the
    // help id for the module's popup. All three messages answer 1, even the one that shows
    // nothing.
    answers[0] = SendMessage(chooser, WM_COMMANDHELP, 1, 0);
    answers[1] = SendMessage(chooser, WM_COMMANDHELP, 0, 0x1234);
    answers[2] = SendMessage(chooser, WM_COMMANDHELP, 0, 0xFFFF);
    // The "New Group..." button is the only control at (15, 15): the
    // containers on its way are given room, every other control has none.
    SetWindowPos(chooser, nullptr, 100, 100, 400, 300, SWP_NOZORDER);
    for (HWND root : GetChildWindows(chooser)) {
      SetWindowPos(root, nullptr, 0, 0, 400, 300, SWP_NOZORDER);
      for (HWND inner : GetChildWindows(root))
        for (HWND w : GetChildWindows(inner))
          if (GetDlgCtrlID(w) == 5006) {
            SetWindowPos(inner, nullptr, 0, 0, 400, 250, SWP_NOZORDER);
            SetWindowPos(w, nullptr, 10, 10, 80, 20, SWP_NOZORDER);
          }
    }
    // The point is packed with y in the high word and x in the low word. The button spans 10 to 90
    // across and 10 to 30 down, so (15, 15) lies inside it, while (900, 900) is beyond the 400 by
    // 300 chooser. The chooser itself stands at (100, 100), so the point is relative to it.
    hit_button = SendMessage(chooser, WM_HELPHITTEST, 0, (15 << 16) | 15);
    hit_outside = SendMessage(chooser, WM_HELPHITTEST, 0, (900 << 16) | 900);
  });
  Answer("Anna", "Cancel");
  EXPECT_EQ(RunProperties("Anna", anna.Get()), IDCANCEL);
  kvui::SetPromptWarningSink(nullptr);

  for (LRESULT a : answers) EXPECT_EQ(a, 1);
  const std::vector<kvshell::HelpRequest> requests = kvshell::HelpRequests();
  ASSERT_EQ(requests.size(), 2u) << "the help id 0xFFFF shows nothing";
  EXPECT_NE(requests[0].file.find("Help.chm"), std::string::npos) << requests[0].file;
  EXPECT_EQ(requests[0].topic, 0u) << "the application help at its default topic";
  EXPECT_EQ(requests[1].command, HH_DISPLAY_TEXT_POPUP);
  EXPECT_EQ(requests[1].topic, 0x1234u);
  EXPECT_NE(requests[1].file.find("VumoData.chm"), std::string::npos) << requests[1].file;
  EXPECT_EQ(hit_button, 5006);
  EXPECT_EQ(hit_outside, 0);
}

TEST_F(MembershipWindows, MembershipListMenuOffersOnlyTheAddCommand) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  ComPtr<IPropertyObject> field = Shared(CLSID_RemoteUsersGroup, "Field");
  // Office exists but Anna is not in it, which leaves the chooser something to add.
  ComPtr<IPropertyObject> office = Shared(CLSID_RemoteUsersGroup, "Office");
  Join(anna.Get(), field.Get());

  std::unique_ptr<CPropertiesDialog> dialog = OpenProperties("Anna", anna.Get());
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog->Create());
  CDialogElement* list = dialog->GetRoot().FindElement("list");
  ASSERT_NE(list, nullptr);
  const LPARAM point = (200 << 16) | 120;

  Answer("", "Add to group...");
  Answer("Groups", "list=Office");
  Answer("Groups", "OK");
  // SendMessage returns only after the menu and the chooser it opened are finished, so the answer
  // for the second menu can be queued afterwards.
  SendMessage(list->GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list->GetSafeHwnd()), point);
  Answer("", "Cancel");  // dismissed: nothing happens
  SendMessage(list->GetSafeHwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list->GetSafeHwnd()), point);

  std::vector<kvui::PromptRecord> menus;
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) {
    EXPECT_TRUE(r.warning.empty()) << r.warning;
    if (r.kind == "Menu") menus.push_back(r);
  }
  ASSERT_EQ(menus.size(), 2u);
  // Every item in the recorded text ends with a line break, so comparing the whole text also rules
  // out further commands.
  EXPECT_EQ(menus[0].text, "Add to group...\n");
  // An answer left over would mean that a menu or the chooser never opened.
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());

  SendMessage(dialog->GetSafeHwnd(), WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(dialog->HasEnded());
  dialog->DestroyWindow();
  ComPtr<IPropertyObjectSet> groups;
  ASSERT_EQ(anna->get_Members(kRemoteMembership, nullptr, &groups), S_OK);
  // The two groups are Field, joined at the start, and Office, added through the menu.
  EXPECT_EQ(groups->count(), 2u);
  EXPECT_EQ(groups->contains(office.Get()), S_OK);
}

TEST_F(MembershipWindows, ChooserListShowsNoMenu) {
  ComPtr<IPropertyObject> anna = Shared(CLSID_RemoteUser, "Anna");
  Shared(CLSID_RemoteUsersGroup, "Field");
  Answer("Anna", "Add to group...");
  // The message goes to every window at the third level, not just the list, so the test needs no
  // control id.
  ProbeChooser("Groups", [](HWND chooser) {
    // The list is the first window of the chooser's inner container.
    for (HWND child : GetChildWindows(chooser))
      for (HWND inner : GetChildWindows(child))
        for (HWND w : GetChildWindows(inner)) SendMessage(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(w), 0);
  });
  Answer("Anna", "Cancel");
  EXPECT_EQ(RunProperties("Anna", anna.Get()), IDCANCEL);
  kvui::SetPromptWarningSink(nullptr);
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) EXPECT_NE(r.kind, "Menu");
}

}  // namespace
