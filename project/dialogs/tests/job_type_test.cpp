// The job-type row: the "Remote access" switch, the remote users button and
// the job type written back only when the switch no longer says what the
// job is.
#include "project/dialogs/project_prop_classes.h"
#include "project/dialogs/project_dialog_ids.h"
#include "project/dialogs/remote_access.h"
#include "project/dialogs/tests/project_dialogs_fixture.h"

namespace kvproject::testing {
namespace {

class JobTypeRow : public ProjectDialogsTest {
 protected:
  void TearDown() override {
    // Both hooks are set through free functions and not on the fixture, so one left in place would
    // still be there for the next test.
    SetRemoteClientStartedQuery(nullptr);
    SetRemoteUsersDialogOpener(nullptr);
    ProjectDialogsTest::TearDown();
  }
  // The row as the properties dialog gets it, for one job.
  ComPtr<IDialogElement> MakeRow(IPropertyObject* project, IUnknown* environment) {
    // In the create_element call, 61 is the id of the job type property. The 1 after the set asks
    // for the row of the properties dialog; the last test passes 2 there and gets the standard
    // editor.
    CServerTypePropertyDialogElemCreator creator;
    ComPtr<IDialogElement> face;
    EXPECT_EQ(creator.create_element(SetOf({project}).Get(), 1, 61, 0, environment, nullptr, &face), S_OK);
    return face;
  }
  // The pointer is borrowed from the face and is good only while the face lives. It is null when
  // the element is of another class.
  static CServerTypeDialogElem* Row(IDialogElement* face) {
    return dynamic_cast<CServerTypeDialogElem*>(face->GetElement());
  }
  // S_OK means there is something to write back, S_FALSE that there is nothing.
  static HRESULT Changed(IDialogElement* face) {
    ComPtr<IDialogElementChangeNotify2> notify;
    face->QueryInterface(IID_OF(IDialogElementChangeNotify2), notify.AsVoidOut());
    return notify->IsElementChanged();
  }
};

TEST_F(JobTypeRow, SwitchShowsTheJobTypeAndSavingWritesOnlyAChange) {
  struct Case {
    uint32_t type;
    bool ticked;
    bool changed_at_once;
    uint32_t saved_untouched;  // after OK without touching the switch
    uint32_t saved_toggled;    // after OK with one click on the switch
  };
  // Types 1 and 2 both show as ticked, so a 2 left alone stays 2, while one click unticks it and
  // saves 0. Types 3 and 7 show as unticked, which says 0 and not what is stored. Such a row
  // counts as changed at once: OK alone saves 0, one click saves 1.
  for (const Case& c : {Case{0, false, false, 0, 1}, Case{1, true, false, 1, 0}, Case{2, true, false, 2, 0},
                        Case{3, false, true, 0, 1}, Case{7, false, true, 0, 1}}) {
    SCOPED_TRACE(c.type);
    for (const bool toggle : {false, true}) {
      // Both passes share one test body, so the transcript of the pass before must go, or its
      // warnings would count here too.
      kvui::ResetPromptScript();
      ComPtr<IPropertyObject> project = NewProject();
      ASSERT_EQ(SetU32(project.Get(), 61, c.type), S_OK);
      // This row is for looking at only. RunProperties below builds a dialog with a row of its own
      // from the same project.
      ComPtr<IDialogElement> face = MakeRow(project.Get(), env_.Get());
      EXPECT_EQ(Row(face.Get())->GetRemoteAccessBox()->IsChecked(), c.ticked);
      EXPECT_EQ(Changed(face.Get()), c.changed_at_once ? S_OK : S_FALSE);

      // The answers are queued in the order a user would act: the click first, then the button
      // that closes the dialog.
      if (toggle) Answer("Job", "Remote access");
      Answer("Job", "OK");
      EXPECT_EQ(RunProperties(project.Get()), IDOK);
      EXPECT_TRUE(Warnings().empty());
      EXPECT_EQ(U32(project.Get(), 61), toggle ? c.saved_toggled : c.saved_untouched);
    }
  }
}

// Type 3 is the hard case, since its row counts as changed before the click. Cancel must still
// write nothing and add no undo step.
TEST_F(JobTypeRow, CancelLeavesTheJobTypeAlone) {
  ComPtr<IPropertyObject> project = NewProject();
  ASSERT_EQ(SetU32(project.Get(), 61, 3), S_OK);
  Answer("Job", "Remote access");
  Answer("Job", "Cancel");
  EXPECT_EQ(RunProperties(project.Get()), IDCANCEL);
  EXPECT_EQ(U32(project.Get(), 61), 3u);
  EXPECT_EQ(UndoSteps(), 0u);
}

HRESULT ClientConnected(IUnknown*) { return S_OK; }

TEST_F(JobTypeRow, ControlsFollowTheSwitchAndTheRemoteClient) {
  ComPtr<IPropertyObject> project = NewProject();
  ASSERT_EQ(SetU32(project.Get(), 61, 1), S_OK);

  // Without an environment nobody can say a client runs: all usable.
  ComPtr<IDialogElement> face = MakeRow(project.Get(), nullptr);
  // The row belongs to the face, so it has to be fetched again each time the face is replaced
  // below.
  CServerTypeDialogElem* row = Row(face.Get());
  EXPECT_TRUE(row->GetRemoteAccessBox()->IsElemEnabled());
  EXPECT_TRUE(row->GetRemoteUsersButton()->IsElemEnabled());

  // The button needs the switch on.
  ASSERT_EQ(SetU32(project.Get(), 61, 0), S_OK);
  face = MakeRow(project.Get(), env_.Get());
  row = Row(face.Get());
  EXPECT_TRUE(row->GetRemoteAccessBox()->IsElemEnabled());
  EXPECT_FALSE(row->GetRemoteUsersButton()->IsElemEnabled());
  // Pressing the box is not enough here: the row learns of the click through OnCommand and then
  // updates the button.
  row->GetRemoteAccessBox()->Press();
  row->OnCommand(kCtrlRemoteAccess, BN_CLICKED);
  EXPECT_TRUE(row->GetRemoteUsersButton()->IsElemEnabled());

  // A connected remote client locks both.
  SetRemoteClientStartedQuery(&ClientConnected);
  // The row is made anew after the query is set, so the test does not depend on an existing row
  // noticing the change.
  face = MakeRow(project.Get(), env_.Get());
  row = Row(face.Get());
  EXPECT_FALSE(row->GetRemoteAccessBox()->IsElemEnabled());
  EXPECT_FALSE(row->GetRemoteUsersButton()->IsElemEnabled());
  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
  ASSERT_TRUE(dialog);
  // The same lock is checked again in a whole dialog, where the controls are found by their
  // captions.
  EXPECT_FALSE(dialog->GetPropertyElement(61)->FindElement("Remote access")->IsReachable());
  EXPECT_FALSE(dialog->GetPropertyElement(61)->FindElement("Remote users...")->IsReachable());
}

// The opener is a plain function without a context argument, so what it saw has to go into a
// global.
struct OpenedWith {
  int calls = 0;
  uint32_t count = 0;
  // Kept for comparing addresses. It holds no reference; the test's own project pointer keeps the
  // object alive.
  IPropertyObject* first = nullptr;
  IUnknown* environment = nullptr;
};
OpenedWith g_opened;

int32_t RecordRemoteUsers(HWND, IPropertyObjectSet* projects, IUnknown* environment) {
  ++g_opened.calls;
  g_opened.count = projects->count();
  ComPtr<IPropertyObject> first;
  projects->get_at(0, &first);
  g_opened.first = first.Get();
  g_opened.environment = environment;
  return IDOK;
}

TEST_F(JobTypeRow, RemoteUsersButtonOpensTheDialogForTheJob) {
  // The record is global, so it is cleared before use to keep the count of calls exact.
  g_opened = {};
  SetRemoteUsersDialogOpener(&RecordRemoteUsers);
  ComPtr<IPropertyObject> project = NewProject();
  // Type 1 ticks the switch, without which the button would be disabled and could not be pressed.
  ASSERT_EQ(SetU32(project.Get(), 61, 1), S_OK);
  Answer("Job", "Remote users...");
  // The recorder's IDOK closes nothing here: the properties dialog still needs an answer of its
  // own, and its result is IDCANCEL.
  Answer("Job", "Cancel");
  EXPECT_EQ(RunProperties(project.Get()), IDCANCEL);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_EQ(g_opened.calls, 1);
  EXPECT_EQ(g_opened.count, 1u);
  EXPECT_EQ(g_opened.first, project.Get());
  EXPECT_EQ(g_opened.environment, env_.Get());
}

TEST_F(JobTypeRow, CreatorMakesARowForOneJobOnlyAndElsewhereDefersToTheFramework) {
  ComPtr<IPropertyObject> a = NewProject(), b = NewProject();
  CServerTypePropertyDialogElemCreator creator;
  ComPtr<IDialogElement> face;
  // For two jobs the answer is S_FALSE with no element, which is a refusal and not an error.
  EXPECT_EQ(creator.create_element(SetOf({a.Get(), b.Get()}).Get(), 1, 61, 0, env_.Get(), nullptr, &face), S_FALSE);
  EXPECT_FALSE(face);

  // A copy works like the original: outside the properties dialog both
  // leave the job type to the standard editor.
  CServerTypePropertyDialogElemCreator copy(creator);
  CServerTypePropertyDialogElemCreator assigned;
  assigned = copy;
  // The original, the copy-constructed and the assigned creator go through the same check.
  for (CServerTypePropertyDialogElemCreator* c : {&creator, &copy, &assigned}) {
    ComPtr<IDialogElement> other;
    ASSERT_EQ(c->create_element(SetOf({a.Get()}).Get(), 2, 61, 0, env_.Get(), nullptr, &other), S_OK);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->GetElement()->IsClassOf("TStdPropertyDialogElem"));
  }
}

}  // namespace
}  // namespace kvproject::testing
