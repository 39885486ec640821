// The criteria commands as the host runs them (KVCoExecCommand on a
// project environment, the dialog answered by the prompt script), in a
// project whose linear unit is feet: what OK stores and selects, and which
// selections the TS Obs observations entry is offered on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "framework/propobj/property_access.h"
#include "platform/com/service_provider.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "platform/ui/prompt_script.h"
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

// P1's vertical deviation is exactly 0.05 m, P2's 0.06 m; a set-up on P1.
const char kJob[] = R"(<objects><obj class="Project" h="1"/>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><p id="55">0.05</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><p id="55">0.06</p><ref id="50" h="1"/></obj>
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
  for (const auto [decimals, shown] : {std::pair{3u, 3u}, {15u, 15u}, {16u, 15u}, {17u, 15u}, {0xFFFFFFFFu, 15u}}) {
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

}  // namespace
