// The criteria commands as the host runs them (KVCoExecCommand on a
// project environment, the dialog answered by the prompt script), in a
// project whose linear unit is feet: what OK stores and selects, and which
// selections the TS Obs observations entry is offered on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/options/option_readers.h"
#include "framework/propobj/property_access.h"
#include "framework/text/rect_value.h"
#include "platform/com/service_provider.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/screen.h"
#include "platform/ui/winmisc.h"
#include "platform/ui/window.h"
#include "select/frame/select_ids.h"
#include "select/frame/select_settings.h"
#include "select/gps/select_gps_obs_dialog.h"
#include "select/gps/select_gps_occups_dialog.h"
#include "select/points/point_filter.h"
#include "select/points/select_points_dialog.h"
#include "select/ts/select_ts_occups_dialog.h"
#include "select/tsobs/select_ts_obs_dialog.h"

namespace {

// P1's vertical deviation is exactly 0.05 m, P2's 0.06 m, each from a
// source of its own (and P3's, without a type, from P1's); a set-up on P1.
// C1's chain ends at P2, which has neither a set-up nor a chain; C2's at P1.
const char kJob[] = R"(<objects><obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><p id="51">rover.05o</p><p id="55">0.05</p><p id="14">2</p>
    <ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><p id="51">Level run</p><p id="55">0.06</p><p id="14">2</p>
    <ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">P3</p><p id="51">rover.05o</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="13"><p id="1">C1</p><p id="51">rover.05o</p><p id="14">2</p><ref id="85" h="14"/>
    <ref id="50" h="1"/></obj>
  <obj class="PointChain" h="14"><ref id="3" h="11"/></obj>
  <obj class="Point" h="15"><p id="1">C2</p><p id="51">rover.05o</p><p id="14">2</p><ref id="85" h="16"/>
    <ref id="50" h="1"/></obj>
  <obj class="PointChain" h="16"><ref id="3" h="10"/></obj>
  <obj class="TsOccupation" h="20"><ref id="2" h="10"/><ref id="50" h="1"/></obj>
</objects>)";

// A class a module may derive from the host's total-station occupation,
// made the way the host makes its own derived classes.
constexpr CLSID CLSID_DerivedTsOccupation = MakeGuid("5c3a7e10-2b41-4d9f-8e17-7a0c3d5e71f1");

void RegisterDerivedTsOccupation() {
  static const bool registered = [] {
    static const HostClassRow row{"DerivedTsOccupation", "DerivedTsOccupation", CLSID_DerivedTsOccupation,
                                  {"TsOccupation"}, {}};
    // Kept for the process, as the host keeps its own factories.
    static TComObject<THostClassFactory>* factory = nullptr;
    if (FAILED(TComObject<THostClassFactory>::Create(&factory, &row))) return false;
    return SUCCEEDED(factory->Build({FindHostFactory("TsOccupation")}));
  }();
  ASSERT_TRUE(registered);
}

class CriteriaCommandsInAProject : public HostModelTest {
 protected:
  void SetUp() override {
    static const bool resources = (RegisterModuleResources(GetModuleInstance(), KvModuleResources()), true);
    (void)resources;
    kvui::ResetPromptScript();
    ASSERT_EQ(job.Load(kJob, env.Get()), S_OK) << job.Error();
    ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Object(1), &project), S_OK);
    ComPtr<IServiceProvider> services = project.As<IServiceProvider>();
    ASSERT_TRUE(services);
    ASSERT_EQ(services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionSource),
                                     source.AsVoidOut()),
              S_OK);
    ComPtr<IPropertyObject> units;
    ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
    ASSERT_EQ(units->set_Value(31, Text("Feet"), 0, 0, nullptr), S_OK);
    Keep<TSelectPointsCommand>(CLSID_SelectPointsCommand);
    Keep<TSelectTSOccupsCommand>(CLSID_SelectTSOccupsCommand);
    Keep<TSelectGPSOccupsCommand>(CLSID_SelectGPSOccupsCommand);
    Keep<TSelectGPSObsCommand>(CLSID_SelectGPSObsCommand);
    Keep<TSelectTSObsCommand>(CLSID_SelectTSObsCommand);
  }
  void TearDown() override {
    kvui::ResetPromptScript();
    if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
  }

  // The host keeps the commands it has made (from their modules).
  template <class Command>
  void Keep(REFCLSID clsid) {
    ComPtr<IUnknown> command;
    ASSERT_EQ(Command::CreateInstance(nullptr, IID_IUnknown, command.AsVoidOut()), S_OK);
    ASSERT_EQ(THostEnvironment::From(root.Get())->AddHostObject(clsid, command.Get()), S_OK);
  }
  HRESULT Run(REFCLSID clsid, const char* caption, std::initializer_list<const char*> answers,
              IPropertyObjectSet* selection = nullptr, int32_t sub_id = 0) {
    for (const char* answer : answers) kvui::AddScriptedAnswer({caption, std::nullopt, answer});
    // Run on the whole job when nothing is selected, as kvhost runs it.
    ComPtr<IPropertyObjectSet> whole = SetOf({job.Object(1)});
    return KVCoExecCommand(project.Get(), clsid, selection != nullptr ? selection : whole.Get(), sub_id, 0, nullptr,
                           nullptr, nullptr, false);
  }
  double Stored(const std::string& key) { return ReadDoubleSetting(project.Get(), key, -1.0, CLSID_Options); }
  std::vector<std::string> Selected() {
    ComPtr<IPropertyObjectSet> set;
    source->GetSelection(&set);
    std::vector<std::string> names;
    for (uint32_t i = 0; set && i < set->count(); ++i) {
      ComPtr<IPropertyObject> o;
      set->get_at(i, &o);
      names.push_back(TextAt(o.Get(), 1));
    }
    return names;
  }
  ComPtr<IPropertyObjectSet> SetOf(std::initializer_list<IPropertyObject*> objects) {
    ComPtr<IPropertyObjectSet> set;
    KVCoCreateFastPropertyObjectSet(1, &set);
    for (IPropertyObject* o : objects) set->insert(o, 0, nullptr, -1);
    return set;
  }
  bool DialogWasShown(const char* caption) {
    for (const kvui::PromptRecord& prompt : kvui::PromptTranscript())
      if (prompt.kind == "Dialog" && prompt.caption == caption) return true;
    return false;
  }

  THostFixture job;
  ComPtr<IUnknown> root, project;
  ComPtr<IPropertyObjectSelectionSource> source;
};

// 0.05 m shows as 0.16404 ft; read back from that text it would be
// 0.049999392 m.
TEST_F(CriteriaCommandsInAProject, AnOkKeepsEveryStoredLengthThatWasNotRetyped) {
  const struct {
    const CLSID* command;
    const char* caption;
    const char* key;
  } cases[] = {
      {&CLSID_SelectPointsCommand, "Select Points", "Select\\Points\\Std Dev Horizontal"},
      {&CLSID_SelectPointsCommand, "Select Points", "Select\\Points\\Std Dev Vertical"},
      {&CLSID_SelectTSOccupsCommand, "Select TS Occupations", "Select\\TS Occups\\Instrument height"},
      {&CLSID_SelectGPSOccupsCommand, "Select GPS Occupations", "Select\\GPS Occups\\Antenna height"},
      {&CLSID_SelectGPSObsCommand, "Select GPS Obs", "Select\\GPS Obs\\Horz precision"},
      {&CLSID_SelectGPSObsCommand, "Select GPS Obs", "Select\\GPS Obs\\Length"},
      {&CLSID_SelectTSObsCommand, "Select TS Obs", "Select\\TS Obs\\Reflector height"},
      {&CLSID_SelectTSObsCommand, "Select TS Obs", "Select\\TS Obs\\Slope dist"},
  };
  for (const auto& c : cases) {
    kvselect::WriteDoubleSetting(project.Get(), c.key, 0.05);
    ASSERT_EQ(Run(*c.command, c.caption, {"OK"}), S_OK) << c.key;
    EXPECT_TRUE(DialogWasShown(c.caption)) << c.key;
    EXPECT_EQ(Stored(c.key), 0.05) << c.key;
    kvui::ResetPromptScript();
  }
}

TEST_F(CriteriaCommandsInAProject, APointAtExactlyTheStoredDeviationPassesLessThanAfterAnOk) {
  kvselect::WriteDoubleSetting(project.Get(), "Select\\Points\\Std Dev Vertical", 0.05);
  kvselect::WriteUlongSetting(project.Get(), "Select\\Points\\Use Std Dev Vertical", kThresholdLess);
  kvselect::WriteUlongSetting(project.Get(), "Select\\Points\\Use Std Dev Horizontal", kThresholdUnused);
  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points", {"Clear current selection=true", "OK"}), S_OK);
  EXPECT_EQ(Selected(), std::vector<std::string>{"P1"});
  // And again from what that OK stored.
  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points", {"OK"}), S_OK);
  EXPECT_EQ(Selected(), std::vector<std::string>{"P1"});
}

// "Unconnected" alone: a point is connected by a set-up on it, or by a
// chain that ends at a connected point; a chain's end decides for it.
TEST_F(CriteriaCommandsInAProject, UnconnectedTakesAChainThatEndsAtAPointWithNothing) {
  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points",
                {"Point type=Unconnected", "Clear current selection=true", "OK"}),
            S_OK);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"P2", "C1"}))
      << "P1 has a set-up and C2's chain ends at P1; C1's ends at P2, which has nothing";
}

TEST_F(CriteriaCommandsInAProject, ATypedLengthIsReadInTheProjectsUnit) {
  kvselect::WriteDoubleSetting(project.Get(), "Select\\TS Occups\\Instrument height", 0.05);
  ASSERT_EQ(Run(CLSID_SelectTSOccupsCommand, "Select TS Occupations", {"#8028=2", "OK"}), S_OK);
  EXPECT_NEAR(Stored("Select\\TS Occups\\Instrument height"), 0.6096, 1e-12);
  // Typed back to the text it showed, a length is that text's length.
  kvselect::WriteDoubleSetting(project.Get(), "Select\\TS Occups\\Instrument height", 0.05);
  ASSERT_EQ(Run(CLSID_SelectTSOccupsCommand, "Select TS Occupations", {"#8028=0.16405", "OK"}), S_OK);
  EXPECT_NEAR(Stored("Select\\TS Occups\\Instrument height"), 0.16405 * 0.3048, 1e-12);
}

TEST_F(CriteriaCommandsInAProject, TheObservationsEntryIsOfferedOnlyOnTheOccupationClassItself) {
  RegisterDerivedTsOccupation();
  ComPtr<IPropertyObject> derived = New(CLSID_DerivedTsOccupation);
  ASSERT_TRUE(derived);
  ASSERT_EQ(derived->is_GUID(CLSID_HostTsOccupation), S_OK) << "the derived class is a total-station occupation";
  // What the host offers: KVCoExecCommand runs whatever it is asked for.
  EXPECT_EQ(KVCoCanExecCommand(project.Get(), CLSID_SelectTSObsCommand, SetOf({derived.Get()}).Get(), 1, 0), S_FALSE);
  EXPECT_EQ(KVCoCanExecCommand(project.Get(), CLSID_SelectTSObsCommand, SetOf({job.Object(20)}).Get(), 1, 0), S_OK);
  EXPECT_FALSE(DialogWasShown("Select TS Obs"));
  EXPECT_EQ(Run(CLSID_SelectTSObsCommand, "Select TS Obs", {}, SetOf({job.Object(20)}).Get(), 1), S_OK);
  EXPECT_TRUE(DialogWasShown("Select TS Obs"));
}

// The angle fields show the project's decimals, at most as many as the
// property class's text flags carry.
TEST_F(CriteriaCommandsInAProject, AnAngleFieldShowsAtMostFifteenDecimals) {
  ComPtr<IPropertyObject> units, formats, precision;
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostFormatOptions, &formats), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostPrecisionOptions, &precision), S_OK);
  const auto set = [](IPropertyObject* options, int32_t id, uint32_t value) {
    ASSERT_EQ(SetPropertyRaw(options, id, &value, true), S_OK);
  };
  set(units.Get(), 32, 1);  // gons: plain numbers with the angle decimals (44)
  kvselect::WriteDoubleSetting(project.Get(), "Select\\TS Obs\\Horz angle", 0.25);
  for (const auto& [decimals, shown] : {std::pair{3u, 3u}, {15u, 15u}, {16u, 15u}, {17u, 15u}, {0xFFFFFFFFu, 15u}}) {
    set(precision.Get(), 44, decimals);
    TSelectTSObsDialog dialog(nullptr, nullptr, project.Get());
    ASSERT_TRUE(dialog.Create());
    std::string text;
    std::vector<HWND> pending = GetChildWindows(dialog.GetSafeHwnd());
    while (!pending.empty() && text.empty()) {
      HWND child = pending.back();
      pending.pop_back();
      if (GetDlgCtrlID(child) == 8055) {
        char buffer[256] = {};
        GetWindowText(child, buffer, sizeof buffer);
        text = buffer;
      }
      for (HWND grandchild : GetChildWindows(child)) pending.push_back(grandchild);
    }
    const size_t point = text.find('.');
    ASSERT_NE(point, std::string::npos) << decimals << ": " << text;
    EXPECT_EQ(text.size() - point - 1, shown) << decimals << ": " << text;
  }
}

// The text the dialog's control of that id shows now: the innermost
// window of the id (a length's row and its number field share theirs).
std::string ControlText(HWND dialog, int32_t id) {
  std::string text = "(no control " + std::to_string(id) + ")";
  std::vector<HWND> pending = GetChildWindows(dialog);
  while (!pending.empty()) {
    HWND child = pending.back();
    pending.pop_back();
    const std::vector<HWND> inner = GetChildWindows(child);
    if (GetDlgCtrlID(child) == id && inner.empty()) {
      char buffer[256] = {};
      GetWindowText(child, buffer, sizeof buffer);
      text = buffer;
    }
    pending.insert(pending.end(), inner.begin(), inner.end());
  }
  return text;
}

// The Source field offers the sources of the job's objects of the kind,
// each once, in the order first met; choosing one from the list selects by
// it.
TEST_F(CriteriaCommandsInAProject, TheSourceDropDownOffersTheJobsSourcesAndAChosenOneSelects) {
  ComPtr<IPropertyObjectSet> selection = SetOf({job.Object(11)});
  TSelectPointsDialog dialog(nullptr, selection.Get(), project.Get());
  ASSERT_TRUE(dialog.Create());
  CDialogElement* found = dialog.GetRoot().FindElementById(8088);
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(found->IsClassOf("CListDialogElem")) << "the platform's combo box";
  auto* source = static_cast<CListDialogElem*>(found);
  EXPECT_TRUE(source->TakesTypedText()) << "an editable drop-down: the field takes a typed mask";
  std::vector<std::string> items;
  for (int32_t i = 0; i < source->GetItemCount(); ++i) items.push_back(source->GetItemText(i));
  EXPECT_EQ(items, (std::vector<std::string>{"rover.05o", "Level run"}));
  EXPECT_EQ(source->GetEditText(), "*") << "the stored mask, by default every source";
  dialog.DestroyWindow();

  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points",
                {"select Source=Level run", "Clear current selection=true", "OK"}, selection.Get()),
            S_OK);
  for (const kvui::PromptRecord& r : kvui::PromptTranscript()) EXPECT_EQ(r.warning, "") << r.answer;
  EXPECT_EQ(Selected(), std::vector<std::string>{"P2"});
  kvui::ResetPromptScript();
  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points", {"select Source=elsewhere", "OK"}, selection.Get()),
            S_OK);
  EXPECT_FALSE(kvui::PromptTranscript().empty());
  EXPECT_NE(kvui::PromptTranscript().front().warning, "") << "only a listed source can be chosen";
  kvui::ResetPromptScript();
  ASSERT_EQ(Run(CLSID_SelectPointsCommand, "Select Points",
                {"Source=ROVER*", "Clear current selection=true", "OK"}, selection.Get()),
            S_OK);
  EXPECT_EQ(Selected(), (std::vector<std::string>{"P1", "P3", "C1", "C2"})) << "a typed mask, compared upper-cased";
}

// In a project whose linear unit is feet, a stored 0.3048 m shows as 1.
TEST_F(CriteriaCommandsInAProject, AStoredLengthShowsInTheProjectsFeet) {
  kvselect::WriteDoubleSetting(project.Get(), "Select\\TS Occups\\Instrument height", 0.3048);
  TSelectTSOccupsDialog dialog(nullptr, nullptr, project.Get());
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(ControlText(dialog.GetSafeHwnd(), 8028), "1");
}

struct TCriteriaKind {
  const CLSID* command;
  const char* caption;
  const char* prefix;
};
const TCriteriaKind kKinds[] = {
    {&CLSID_SelectPointsCommand, "Select Points", "Select\\Points"},
    {&CLSID_SelectTSOccupsCommand, "Select TS Occupations", "Select\\TS Occups"},
    {&CLSID_SelectGPSOccupsCommand, "Select GPS Occupations", "Select\\GPS Occups"},
    {&CLSID_SelectGPSObsCommand, "Select GPS Obs", "Select\\GPS Obs"},
    {&CLSID_SelectTSObsCommand, "Select TS Obs", "Select\\TS Obs"},
};

// A first run centres a 400 by 200 dialog on the host's main window; a
// stored rectangle that lies off every screen comes back centred there,
// its size kept. What OK stores is where the dialog was.
TEST_F(CriteriaCommandsInAProject, TheDialogsRectangleIsCentredOnTheMainWindowWhenItHasNoPlaceOnTheScreen) {
  CRect main;
  ASSERT_TRUE(GetWindowRect(KVCoGetWindow(project.Get()), &main));
  ASSERT_FALSE(main.IsRectEmpty());
  const auto centred = [&](int32_t width, int32_t height) {
    const int32_t left = main.left + main.Width() / 2 - width / 2, top = main.top + main.Height() / 2 - height / 2;
    return CRect(left, top, left + width, top + height);
  };
  for (const TCriteriaKind& kind : kKinds) {
    const std::string key = std::string(kind.prefix) + "\\Default Dialog Size";
    ASSERT_EQ(Run(*kind.command, kind.caption, {"OK"}), S_OK) << kind.caption;
    EXPECT_EQ(ReadRectProperty(project.Get(), key.c_str(), 0, 0, 0, 0, CLSID_Options), centred(400, 200))
        << kind.caption << ": the first run";

    const CRect elsewhere(-40000, -30000, -39500, -29700);  // a monitor no longer there
    ASSERT_FALSE(KVIsWindowRectVisible(elsewhere));
    WriteProperty(project.Get(), key.c_str(), TRectValue(elsewhere), CLSID_Options);
    ASSERT_EQ(Run(*kind.command, kind.caption, {"OK"}), S_OK) << kind.caption;
    EXPECT_EQ(ReadRectProperty(project.Get(), key.c_str(), 0, 0, 0, 0, CLSID_Options), centred(500, 300))
        << kind.caption << ": an off-screen rectangle";
    kvui::ResetPromptScript();
  }
}

// Without a place for its result a criteria command shows nothing.
TEST_F(CriteriaCommandsInAProject, EachCriteriaCommandWantsAPlaceForItsResult) {
  for (const TCriteriaKind& kind : kKinds) {
    ComPtr<IUnknown> found;
    ASSERT_EQ(KVCoFindObject(project.Get(), *kind.command, &found), S_OK) << kind.caption;
    ComPtr<IPropertyObjectCommand> command = found.As<IPropertyObjectCommand>();
    ASSERT_TRUE(command) << kind.caption;
    ComPtr<IPropertyObjectSet> whole = SetOf({job.Object(1)});
    EXPECT_EQ(command->CmdExecute(whole.Get(), 0, 0, project.Get(), nullptr, nullptr, nullptr), E_POINTER)
        << kind.caption;
    EXPECT_FALSE(DialogWasShown(kind.caption)) << kind.caption;
  }
}

// The method list shows "All methods" and eleven methods (9 has none) in
// the order the office's lists use; each entry stands for its method's bit,
// and what is stored is the list positions chosen.
TEST_F(CriteriaCommandsInAProject, TheMethodListMapsPositionsToMethodBits) {
  {
    TSelectGPSOccupsDialog dialog(nullptr, nullptr, project.Get());
    ASSERT_TRUE(dialog.Create());
    CDialogElement* found = dialog.GetRoot().FindElementById(8013);
    ASSERT_NE(found, nullptr);
    auto* methods = dynamic_cast<CListBoxDialogElem*>(found);
    ASSERT_NE(methods, nullptr);
    std::vector<uint32_t> bits;
    for (int32_t i = 0; i < methods->GetCount(); ++i) bits.push_back(static_cast<uint32_t>(methods->GetItemData(i)));
    EXPECT_EQ(bits, (std::vector<uint32_t>{0xFFFFFFFFu, 0x1, 0x2, 0x4, 0x80, 0x100, 0x400, 0x800, 0x8, 0x20, 0x10,
                                           0x40}));
  }
  // Positions 8 (method 3) and 10 (method 4) chosen through the dialog.
  kvselect::WriteUlongSetting(project.Get(), "Select\\GPS Occups\\Method", (1u << 8) | (1u << 10));
  ASSERT_EQ(Run(CLSID_SelectGPSOccupsCommand, "Select GPS Occupations", {"OK"}), S_OK);
  EXPECT_EQ(ReadIntSetting(project.Get(), "Select\\GPS Occups\\Method", -1, CLSID_Options), (1 << 8) | (1 << 10))
      << "positions, not methods, are stored";
}

// Set default puts every field of Select GPS Occupations back; only OK
// stores it, Cancel keeps what was stored.
TEST_F(CriteriaCommandsInAProject, SetDefaultResetsTheGpsOccupationFieldsAndOnlyOkStoresThem) {
  const auto store_changed = [&] {
    kvselect::WriteTextSetting(project.Get(), "Select\\GPS Occups\\Point name mask", "G*");
    kvselect::WriteTextSetting(project.Get(), "Select\\GPS Occups\\Source mask", "rover*");
    kvselect::WriteUlongSetting(project.Get(), "Select\\GPS Occups\\Method", 1u << 3);
    kvselect::WriteUlongSetting(project.Get(), "Select\\GPS Occups\\Use end time", kCompareLess);
    kvselect::WriteDoubleSetting(project.Get(), "Select\\GPS Occups\\Antenna height", 1.5);
    kvselect::WriteBoolSetting(project.Get(), "Select\\GPS Occups\\Select obs", true);
  };
  const auto text = [&](const char* key) {
    return ReadStringPropertyOrDefault(project.Get(), std::string("Select\\GPS Occups\\") + key, "?", CLSID_Options);
  };
  const auto number = [&](const char* key) {
    return ReadIntSetting(project.Get(), std::string("Select\\GPS Occups\\") + key, -1, CLSID_Options);
  };
  store_changed();
  ASSERT_EQ(Run(CLSID_SelectGPSOccupsCommand, "Select GPS Occupations", {"Set default", "Cancel"}), S_OK);
  EXPECT_EQ(text("Point name mask"), "G*") << "Cancel stores nothing";
  EXPECT_EQ(number("Method"), 1 << 3);

  ASSERT_EQ(Run(CLSID_SelectGPSOccupsCommand, "Select GPS Occupations", {"Set default", "OK"}), S_OK);
  EXPECT_EQ(text("Point name mask"), "*");
  EXPECT_EQ(text("Source mask"), "*");
  EXPECT_EQ(number("Method"), 1) << "All methods alone";
  EXPECT_EQ(number("Use end time"), kCompareUnused);
  EXPECT_EQ(Stored("Select\\GPS Occups\\Antenna height"), 0.0);
  EXPECT_FALSE(ReadBoolSetting(project.Get(), "Select\\GPS Occups\\Select obs", true, CLSID_Options));
}

// A stored angle is held in radians whatever the project shows: after a
// change of the angular unit the field shows it in the new unit, and an OK
// without retyping keeps it as stored.
TEST_F(CriteriaCommandsInAProject, AStoredAngleSurvivesAChangeOfTheAngularUnit) {
  ComPtr<IPropertyObject> units, precision;
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostUnitOptions, &units), S_OK);
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostPrecisionOptions, &precision), S_OK);
  const uint32_t four = 4;
  ASSERT_EQ(SetPropertyRaw(precision.Get(), 44, &four, true), S_OK);
  const double stored = 0.25;
  kvselect::WriteDoubleSetting(project.Get(), "Select\\TS Obs\\Horz angle", stored);
  const struct {
    uint32_t unit;
    const char* shown;
  } cases[] = {{1, "15.9155"},   // gons: 0.25 * 200 / pi
               {2, "0.2500"},    // radians
               {1, "15.9155"}};  // and back
  for (const auto& c : cases) {
    ASSERT_EQ(SetPropertyRaw(units.Get(), 32, &c.unit, true), S_OK);
    {
      TSelectTSObsDialog dialog(nullptr, nullptr, project.Get());
      ASSERT_TRUE(dialog.Create());
      EXPECT_EQ(ControlText(dialog.GetSafeHwnd(), 8055), c.shown) << "unit " << c.unit;
    }
    ASSERT_EQ(Run(CLSID_SelectTSObsCommand, "Select TS Obs", {"OK"}), S_OK);
    EXPECT_EQ(Stored("Select\\TS Obs\\Horz angle"), stored) << "unit " << c.unit;
    kvui::ResetPromptScript();
  }
}

}  // namespace
