// The coordinator keeps the datum entry (29) and the grid-to-ground row
// (30) of the job's sheet usable only where the coordinate system (28)
// allows them, when the sheet opens and when 28 changes.
#include "platform/host/objects/host_classes.h"
#include "project/dialogs/grid_to_ground_elem.h"
#include "project/dialogs/tests/project_dialogs_fixture.h"

namespace kvproject::testing {
namespace {

// Checks the enabled state of entries 29 and 30 as a pair, since one coordinate system decides
// both.
class Coordinator : public ProjectDialogsTest {
 public:
  struct Enabled {
    bool datum;
    bool grid_to_ground;
    bool operator==(const Enabled&) const = default;
  };

 protected:
  // Makes a grid system with its name in property 1 and its datum-only flag in property 8. The
  // name matters: a job can be given the grid by name as well as by object.
  ComPtr<IPropertyObject> Grid(const char* name, bool datum_only) {
    ComPtr<IPropertyObject> grid = New(CLSID_HostGridSystem);
    EXPECT_EQ(grid->set_Value(1, TBinValue<YString>(name), 0, 0, nullptr), S_OK);
    EXPECT_EQ(grid->set_Value(8, TBinValue<uint8_t>(datum_only ? 1 : 0), 0, 0, nullptr), S_OK);
    return grid;
  }
  static Enabled EnabledOf(const CPropertiesDialog& dialog) {
    // Both entries must have an element in the dialog, as the pointers are used unchecked.
    return {dialog.GetPropertyElement(29)->IsElemEnabled(), dialog.GetPropertyElement(30)->IsElemEnabled()};
  }
};

// GoogleTest finds this overload through the argument's type and prints the two flags by name when
// a comparison fails.
void PrintTo(const Coordinator::Enabled& e, std::ostream* os) {
  *os << "{datum " << e.datum << ", grid-to-ground " << e.grid_to_ground << "}";
}

// Covers the four kinds of system a job can open with here. The datum is usable except on a full
// grid, and grid-to-ground is usable only on a grid, datum-only or not.
TEST_F(Coordinator, SheetOpensWithTheEntriesTheSystemAllows) {
  ComPtr<IPropertyObject> utm = Grid("UTM 33", false);
  ComPtr<IPropertyObject> geographic = Grid("Datum only", true);
  ComPtr<IPropertyObject> localization = New(CLSID_HostLocalization);
  struct Case {
    const char* name;
    IPropertyObject* system;
    Enabled expected;
  };
  for (const Case& c : {Case{"no system", nullptr, {true, false}}, Case{"grid", utm.Get(), {false, true}},
                        Case{"datum-only grid", geographic.Get(), {true, true}},
                        Case{"localization", localization.Get(), {true, false}}}) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertyObject> project = NewJob();
    // The system is set before the dialog exists, so the result comes from opening the sheet and
    // not from a change seen later.
    ASSERT_EQ(project->set_Object(28, c.system, 0, nullptr, -1), S_OK);
    std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
    ASSERT_TRUE(dialog);
    // The coordinator has no visible row, yet its element must be in the dialog for the other two
    // entries to be governed.
    ASSERT_NE(dialog->GetPropertyElement(98), nullptr);
    ASSERT_TRUE(dialog->Create());
    EXPECT_EQ(EnabledOf(*dialog), c.expected);
    dialog->DestroyWindow();
  }
}

// Goes through the systems in one open dialog, so each step also shows that the state left by the
// step before is undone.
TEST_F(Coordinator, ChangingTheSystemWhileTheSheetIsOpenUpdatesTheEntries) {
  ComPtr<IPropertyObject> utm = Grid("UTM 33", false);
  ComPtr<IPropertyObject> geographic = Grid("Datum only", true);
  ComPtr<IPropertyObject> project = NewJob();
  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
  ASSERT_TRUE(dialog && dialog->Create());
  EXPECT_EQ(EnabledOf(*dialog), (Enabled{true, false}));

  // Sets the system by its name as text. The two grids were made only to be found this way;
  // nothing else in the test refers to them.
  ASSERT_EQ(project->set_Value(28, TBinValue<YString>("UTM 33"), 0, 1, nullptr), S_OK);
  EXPECT_EQ(EnabledOf(*dialog), (Enabled{false, true}));
  ASSERT_EQ(project->set_Value(28, TBinValue<YString>("Datum only"), 0, 1, nullptr), S_OK);
  EXPECT_EQ(EnabledOf(*dialog), (Enabled{true, true}));
  // A name that is no grid system counts as none.
  ASSERT_EQ(project->set_Value(28, TBinValue<YString>("Unknown grid"), 0, 1, nullptr), S_OK);
  EXPECT_EQ(EnabledOf(*dialog), (Enabled{true, false}));
  dialog->DestroyWindow();
}

// Grid-to-ground is in use at the start, but the job's localization disables its row. Pressing OK
// without touching anything must then clear property 17.
TEST_F(Coordinator, DisabledGridToGroundRowSwitchesGridToGroundOffOnSave) {
  ComPtr<IPropertyObject> project = NewJob();
  ComPtr<IPropertyObject> gtg = GridToGroundOf(project.Get());
  // Written straight to the object before the dialog is made, so the row starts out with the
  // switch on.
  ASSERT_EQ(gtg->set_Value(17, TBinValue<uint8_t>(1), 0, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> localization = New(CLSID_HostLocalization);
  ASSERT_EQ(project->set_Object(28, localization.Get(), 0, nullptr, -1), S_OK);

  std::unique_ptr<CPropertiesDialog> dialog = MakeProperties(SetOf({project.Get()}).Get());
  ASSERT_TRUE(dialog);
  auto* row = dynamic_cast<TGridToGroundDialogElem*>(dialog->GetPropertyElement(30));
  ASSERT_NE(row, nullptr);
  // The answer is queued beforehand because DoModal does not return until the dialog ends.
  Answer("Job", "OK");
  EXPECT_EQ(dialog->DoModal(), IDOK);
  EXPECT_FALSE(Flag(gtg.Get(), 17));
  // The single step is the one made by OK; the writes that set up the job must not count.
  EXPECT_EQ(UndoSteps(), 1u);
}

}  // namespace
}  // namespace kvproject::testing
