// The grid-to-ground row of the job's sheet and its dialog: the "in use"
// switch, the choice between the origin point and the parameters, and what
// OK and Cancel of both dialogs write.
#include "platform/host/objects/host_classes.h"
#include "project/dialogs/grid_to_ground_elem.h"
#include "project/dialogs/tests/project_dialogs_fixture.h"

namespace kvproject::testing {
namespace {

// Supplies jobs in the two states the dialog tells apart, with and without an origin point.
// GoogleTest makes a new fixture for each test, so the shared grid lasts for one test only.
class GridToGround : public ProjectDialogsTest {
 protected:
  // A job on a grid system, where grid-to-ground can be used.
  ComPtr<IPropertyObject> JobOnGrid() {
    ComPtr<IPropertyObject> job = NewJob();
    // Tests that loop ask for several jobs; the grid is made on the first call and reused by the
    // later ones.
    if (!grid_) {
      grid_ = New(CLSID_HostGridSystem);
      EXPECT_EQ(grid_->set_Value(1, TBinValue<YString>("UTM 33"), 0, 0, nullptr), S_OK);
    }
    EXPECT_EQ(job->set_Object(28, grid_.Get(), 0, nullptr, -1), S_OK);
    return job;
  }
  // A job whose grid-to-ground object is fixed by an origin point.
  ComPtr<IPropertyObject> ProjectWithOrigin() {
    ComPtr<IPropertyObject> project = JobOnGrid();
    ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
    // Property 2 holds the origin point, and its presence is what makes the object count as fixed
    // by a point.
    EXPECT_EQ(GridToGroundOf(project.Get())->set_Object(2, point.Get(), 0, nullptr, -1), S_OK);
    return project;
  }
  static bool HasOrigin(IPropertyObject* gtg) {
    ComPtr<IPropertyObject> origin;
    // The call's result is not needed: a missing origin shows as a null pointer.
    gtg->get_Object(2, &origin, 0);
    return static_cast<bool>(origin);
  }
  ComPtr<IPropertyObject> grid_;
};

// Looks at the parts of the row first, then drives the sheet by script to see the switch reach the
// object.
TEST_F(GridToGround, RowShowsTheInUseSwitchAndTheDialogButton) {
  ComPtr<IPropertyObject> project = JobOnGrid();
  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto* row = dynamic_cast<TGridToGroundDialogElem*>(dialog->GetPropertyElement(30));
  ASSERT_NE(row, nullptr);
  TGridToGroundElem* elem = row->GetGridToGroundElem();
  ComPtr<IDialogElement> in_use = elem->GetInUseElement();
  ASSERT_TRUE(in_use);
  EXPECT_EQ(in_use->GetElement()->GetName(), "Grid->Ground");
  // Property 17 is answered by the switch in the row itself, unlike property 4 below.
  EXPECT_EQ(elem->FindOtherElement(17), in_use->GetElement());
  EXPECT_NE(elem->FindOtherElement(4), nullptr) << "answered by the dialog's page";
  // 319 is the id of the button that opens the dialog, answered as "..." in the scripts.
  EXPECT_NE(elem->FindElementById(319), nullptr);

  // An answer that is only a name presses the element of that name, here the switch; the second
  // answer closes the sheet.
  Answer("Job", "Grid->Ground");
  Answer("Job", "OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_TRUE(Warnings().empty());
  EXPECT_TRUE(Flag(GridToGroundOf(project.Get()).Get(), 17));
}

// Confirms the inner dialog with OK in both runs and varies only how the sheet ends, so the
// difference shows that the inner OK alone writes nothing to the object.
TEST_F(GridToGround, ParametersAreWrittenByTheSheetsOkInOneStep) {
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "OK" : "Cancel");
    // Clears the script so that answers left from the first run cannot feed the second.
    kvui::ResetPromptScript();
    // Undo steps add up over both runs, so each run compares with its own starting count.
    const size_t steps = UndoSteps();
    ComPtr<IPropertyObject> project = JobOnGrid();
    ComPtr<IPropertyObject> gtg = GridToGroundOf(project.Get());
    Answer("Job", "...");
    // Without an origin point the dialog opens on the parameters.
    Answer("Grid->Ground", "Parameter 4=1.25");
    Answer("Grid->Ground", "Parameter 5=7");
    Answer("Grid->Ground", "OK");
    Answer("Job", save ? "OK" : "Cancel");
    EXPECT_EQ(RunProperties(project.Get()), save ? IDOK : IDCANCEL);
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
    EXPECT_EQ(Real(gtg.Get(), 4), save ? 1.25 : 0.0);
    EXPECT_EQ(Real(gtg.Get(), 5), save ? 7.0 : 0.0);
    // Two parameters are written but only one step may be added, and none after Cancel.
    EXPECT_EQ(UndoSteps(), steps + (save ? 1 : 0));
  }
}

// The reverse of the case above: the inner dialog is cancelled and the sheet confirmed. Neither
// the typed 3.5 nor the switch to parameters may survive, so the origin point must still be there.
TEST_F(GridToGround, CancelOfTheDialogKeepsItsEditsOut) {
  ComPtr<IPropertyObject> project = ProjectWithOrigin();
  ComPtr<IPropertyObject> gtg = GridToGroundOf(project.Get());
  Answer("Job", "...");
  Answer("Grid->Ground", "Parameters");
  Answer("Grid->Ground", "Parameter 4=3.5");
  Answer("Grid->Ground", "Cancel");
  Answer("Job", "OK");
  EXPECT_EQ(RunProperties(project.Get()), IDOK);
  EXPECT_TRUE(Warnings().empty()) << Warnings().front();
  EXPECT_EQ(Real(gtg.Get(), 4), 0.0);
  EXPECT_TRUE(HasOrigin(gtg.Get()));
}

// Both runs start with an origin point. Choosing the parameters must remove it and store 2;
// confirming without a choice must keep it and leave parameter 4 at 0.
TEST_F(GridToGround, ChoosingParametersDropsTheOriginPointAndGroundOriginKeepsIt) {
  for (const bool parameters : {true, false}) {
    SCOPED_TRACE(parameters ? "Parameters" : "Ground Origin");
    kvui::ResetPromptScript();
    ComPtr<IPropertyObject> project = ProjectWithOrigin();
    ComPtr<IPropertyObject> gtg = GridToGroundOf(project.Get());
    Answer("Job", "...");
    if (parameters) {
      Answer("Grid->Ground", "Parameters");
      Answer("Grid->Ground", "Parameter 4=2");
    }
    Answer("Grid->Ground", "OK");
    Answer("Job", "OK");
    EXPECT_EQ(RunProperties(project.Get()), IDOK);
    EXPECT_TRUE(Warnings().empty()) << Warnings().front();
    EXPECT_EQ(HasOrigin(gtg.Get()), !parameters);
    EXPECT_EQ(Real(gtg.Get(), 4), parameters ? 2.0 : 0.0);
  }
}

// Builds the dialog directly, without the row or a script, to see its state before any input.
TEST_F(GridToGround, DialogOpensOnTheWayTheObjectIsFixed) {
  for (const bool origin : {true, false}) {
    ComPtr<IPropertyObject> project = origin ? ProjectWithOrigin() : JobOnGrid();
    CGridToGroundDialog dialog(nullptr, "Grid->Ground", SetOf({GridToGroundOf(project.Get()).Get()}).Get(),
                               env_.Get(), nullptr);
    EXPECT_TRUE(dialog.IsGridToGround());
    // Selection 0 is the origin point and 1 the parameters; the page of the same index is the one
    // enabled, the other is disabled.
    EXPECT_EQ(dialog.GetInitialSelection(), origin ? 0 : 1);
    ASSERT_NE(dialog.GetPage(), nullptr);
    ASSERT_EQ(dialog.GetPage()->GetPageCount(), 2);
    EXPECT_EQ(dialog.GetPage()->GetPageElem(0)->IsElemEnabled(), origin);
    EXPECT_EQ(dialog.GetPage()->GetPageElem(1)->IsElemEnabled(), !origin);
    // Picking the initial selection must not itself count as a change.
    EXPECT_FALSE(dialog.IsChanged());
  }
}

TEST_F(GridToGround, RowWithoutAnInUseEntryShowsPlainText) {
  // A ground system's class shows no "in use" entry and is no
  // grid-to-ground class: no switch, and a dialog without the choice.
  ComPtr<IPropertyObject> ground = New(CLSID_HostGroundSystem);
  // The row is built on its own here, as no job's sheet is involved.
  TGridToGroundElem row("Grid->Ground", 0, SetOf({ground.Get()}).Get(), env_.Get(), nullptr);
  EXPECT_FALSE(row.GetInUseElement());
  CDialogElement* text = row.GetItem(0, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetName(), "Grid->Ground");
  EXPECT_TRUE(text->IsClassOf("CStaticDialogElem"));
  row.EnableElem(false);  // nothing to switch off
  // Where there is a switch, disabling the row turns grid-to-ground off on save; without one,
  // disabling must not count as a change.
  EXPECT_FALSE(row.IsModified());
  Answer("Grid->Ground", "OK");
  EXPECT_EQ(row.OpenDialog(), IDOK);
  // The row keeps its dialog after it has closed, so its state can still be read.
  ASSERT_NE(row.GetDialog(), nullptr);
  EXPECT_FALSE(row.GetDialog()->IsGridToGround());
  EXPECT_EQ(row.GetDialog()->GetRadioGroup()->GetButtonCount(), 0);
  // Saving must succeed even though there is no switch to write and nothing was edited.
  EXPECT_TRUE(row.SaveData());
}

}  // namespace
}  // namespace kvproject::testing
