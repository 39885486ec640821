#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/framework/options_store.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "select/frame/select_settings.h"
#include "select/gps/select_gps_obs_dialog.h"
#include "select/gps/select_gps_occups_dialog.h"
#include "select/points/select_points_dialog.h"
#include "select/ts/select_ts_occups_dialog.h"
#include "select/tsobs/select_ts_obs_dialog.h"

namespace {

// An options store that remembers the order of its writes. Given to a
// dialog as its environment it is the store the settings go to (and it
// serves no selection source, so OK selects nothing).
struct RecordingStore : TComObjectRoot, IOptionsStore {
  RecordingStore() { KVCoCreateOptionsStore(&inner); }
  virtual ~RecordingStore() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IOptionsStore>(this, iid, ppv); }
  HRESULT ReadOption(REFCLSID section, std::string_view key, yq_com::bin_value& value) override {
    return inner->ReadOption(section, key, value);
  }
  HRESULT WriteOption(REFCLSID section, std::string_view key, const yq_com::bin_value& value) override {
    writes.emplace_back(key);
    return inner->WriteOption(section, key, value);
  }
  ComPtr<IOptionsStore> inner;
  std::vector<std::string> writes;
};

class CriteriaSettingsTest : public ::testing::Test {
 protected:
  CriteriaSettingsTest() {
    static const bool registered = (RegisterModuleResources(GetModuleInstance(), KvModuleResources()), true);
    (void)registered;
    TComObject<RecordingStore>* made = nullptr;
    TComObject<RecordingStore>::Create(&made);
    store.Attach(made);
    kvui::ResetPromptScript();
  }
  ~CriteriaSettingsTest() override { kvui::ResetPromptScript(); }
  // The test binary carries the module's string table, so the dialogs
  // have their captions and labels.
  void Answer(const char* caption, std::initializer_list<const char*> answers) {
    for (const char* answer : answers) kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  IUnknown* Env() { return static_cast<IOptionsStore*>(store.Get()); }
  std::vector<std::string> Keys(const char* prefix, std::initializer_list<const char*> names) {
    std::vector<std::string> keys;
    for (const char* name : names) keys.push_back(std::string(prefix) + "\\" + name);
    return keys;
  }

  struct Holder {
    void Attach(TComObject<RecordingStore>* p) { ptr = ComPtr<TComObject<RecordingStore>>::Adopt(p); }
    TComObject<RecordingStore>* Get() const { return ptr.Get(); }
    TComObject<RecordingStore>* operator->() const { return ptr.Get(); }
    ComPtr<TComObject<RecordingStore>> ptr;
  } store;
};

TEST_F(CriteriaSettingsTest, SelectPointsWritesItsSettingsInItsOrderEndingWithTheSize) {
  Answer("Select Points", {"OK"});
  TSelectPointsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(store->writes,
            Keys("Select\\Points", {"Name mask", "Comment mask", "Code mask", "Layer mask", "Source mask",
                                     "Std Dev Horizontal", "Std Dev Vertical", "Use Std Dev Horizontal",
                                     "Use Std Dev Vertical", "Enabled", "Clear Current Selection", "Type",
                                     "Default Dialog Size"}));
}

TEST_F(CriteriaSettingsTest, TsOccupationsWriteOrder) {
  Answer("Select TS Occupations", {"OK"});
  TSelectTSOccupsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(store->writes, Keys("Select\\TS Occups", {"Point name mask", "Source mask", "Instrument height",
                                                       "Use instrument height", "Select point", "Select obs",
                                                       "Clear Current Selection", "Default Dialog Size"}));
}

TEST_F(CriteriaSettingsTest, GpsOccupationsWriteOrder) {
  Answer("Select GPS Occupations", {"OK"});
  TSelectGPSOccupsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(store->writes,
            Keys("Select\\GPS Occups",
                 {"Point name mask", "Original name mask", "Point code mask", "Source mask", "Method",
                  "Antenna height", "Use antenna height", "Start time", "End time", "Duration", "Use start time",
                  "Use end time", "Use duration", "Select point", "Select obs", "Clear Current Selection",
                  "Default Dialog Size"}));
}

TEST_F(CriteriaSettingsTest, GpsObservationsWriteOrder) {
  Answer("Select GPS Obs", {"OK"});
  TSelectGPSObsDialog dialog(nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(store->writes,
            Keys("Select\\GPS Obs",
                 {"From point mask", "To point mask", "Type", "Start time", "Duration", "Use start time",
                  "Use duration", "Solution type", "Enabled", "Horz precision", "Vert precision", "Horz residual",
                  "Vert residual", "Length", "Use horz precision", "Use vert precision", "Use horz residual",
                  "Use vert residual", "Use length", "Clear Current Selection", "Default Dialog Size"}));
}

TEST_F(CriteriaSettingsTest, TsObservationsWriteOrder) {
  Answer("Select TS Obs", {"OK"});
  TSelectTSObsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(store->writes,
            Keys("Select\\TS Obs",
                 {"From point mask", "To point mask", "Source mask", "Enabled", "Horz residual", "Vert residual",
                  "Reflector height", "Horz angle", "Vert angle", "Zenith angle", "Horz dist", "Vert dist",
                  "Slope dist", "Use horz residual", "Use vert residual", "Use reflector height", "Use horz angle",
                  "Use vert angle", "Use zenith angle", "Use horz dist", "Use vert dist", "Use slope dist",
                  "Select point", "Clear Current Selection", "Default Dialog Size"}));
}

TEST_F(CriteriaSettingsTest, TsObservationsStartFromTheirDefaults) {
  Answer("Select TS Obs", {"OK"});
  TSelectTSObsDialog dialog(nullptr, nullptr, Env());
  ASSERT_EQ(dialog.DoModal(), IDOK);
  const TTSObsCriteria c = dialog.Criteria();
  EXPECT_EQ(c.from_mask, "*");
  EXPECT_EQ(c.to_mask, "*");
  EXPECT_EQ(c.source_mask, "*");
  EXPECT_EQ(c.enabled_mode, static_cast<int32_t>(kEnabledUnused));
  for (int v = 0; v < kTSObsValueCount; ++v) {
    EXPECT_EQ(c.comparisons[v], kCompareUnused) << v;
    EXPECT_EQ(c.values[v], 0.0) << v;
  }
  EXPECT_FALSE(c.related_points);
}

// Every field answered by its control id; an angle text that is no angle
// keeps what was stored, and an angle field left as shown gives back the
// stored value unrounded. The recording store is no project, so angles are
// typed as they are held (the project's units: the kvhost case).
TEST_F(CriteriaSettingsTest, TsObservationsRestoreWhatOkStoredByControlId) {
  kvselect::WriteDoubleSetting(Env(), "Select\\TS Obs\\Horz angle", 0.25);
  Answer("Select TS Obs", {"#8049=S*", "#8050=10-20", "#8012=ST?", "#8051=Disabled", "#8067=Greater than",
                           "#8059=30", "#8069=Less than", "#8068=1.58", "#8055=ninety", "#8062=Less than",
                           "#8054=1.6", "Related point=true", "OK"});
  {
    TSelectTSObsDialog first(nullptr, nullptr, Env());
    ASSERT_EQ(first.DoModal(), IDOK);
  }
  Answer("Select TS Obs", {"OK"});
  TSelectTSObsDialog second(nullptr, nullptr, Env());
  ASSERT_EQ(second.DoModal(), IDOK);
  const TTSObsCriteria c = second.Criteria();
  EXPECT_EQ(c.from_mask, "S*");
  EXPECT_EQ(c.to_mask, "10-20");
  EXPECT_EQ(c.source_mask, "ST?");
  EXPECT_EQ(c.enabled_mode, static_cast<int32_t>(kDisabledOnly));
  EXPECT_EQ(c.comparisons[kTSSlopeDist], kCompareGreater);
  EXPECT_DOUBLE_EQ(c.values[kTSSlopeDist], 30.0);
  EXPECT_EQ(c.comparisons[kTSZenithAngle], kCompareLess);
  EXPECT_DOUBLE_EQ(c.values[kTSZenithAngle], 1.58);
  EXPECT_DOUBLE_EQ(c.values[kTSHorzAngle], 0.25) << "an angle text that is no angle keeps the stored value";
  EXPECT_EQ(c.comparisons[kTSReflectorHeight], kCompareLess);
  EXPECT_DOUBLE_EQ(c.values[kTSReflectorHeight], 1.6);
  EXPECT_EQ(c.comparisons[kTSHorzDist], kCompareUnused);
  EXPECT_TRUE(c.related_points);
}

TEST_F(CriteriaSettingsTest, TsObservationsSetDefaultThenCancelStoresNothing) {
  Answer("Select TS Obs", {"#8049=S*", "Set default", "Cancel"});
  TSelectTSObsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(CriteriaSettingsTest, SetDefaultThenCancelStoresNothing) {
  Answer("Select Points", {"Name=P*", "Set default", "Cancel"});
  TSelectPointsDialog dialog(nullptr, nullptr, Env());
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(store->writes.empty());
}

TEST_F(CriteriaSettingsTest, ASecondDialogStartsFromWhatTheFirstStored) {
  Answer("Select Points", {"Name=P1-P9", "#8006=Less than", "#8003=0.05", "Point type=CoGo;Design",
                           "Clear current selection=true", "OK"});
  {
    TSelectPointsDialog first(nullptr, nullptr, Env());
    ASSERT_EQ(first.DoModal(), IDOK);
  }
  Answer("Select Points", {"OK"});
  TSelectPointsDialog second(nullptr, nullptr, Env());
  ASSERT_EQ(second.DoModal(), IDOK);
  const TPointCriteria c = second.Criteria();
  EXPECT_EQ(c.name_mask, "P1-P9");
  EXPECT_DOUBLE_EQ(c.horizontal_threshold, 0.05);
  EXPECT_EQ(c.horizontal_mode, kThresholdLess) << "item data stored unsigned restore through ReadIntSetting";
  EXPECT_EQ(c.type_set, 0x1000u | 0x2000u);
  EXPECT_TRUE(ReadBoolSetting(Env(), "Select\\Points\\Clear Current Selection", false, CLSID_Options));
}


// Every criteria dialog answers the help hit test with the control under
// the point and answers F1 itself.
TEST_F(CriteriaSettingsTest, EveryCriteriaDialogAnswersHelpOnItsControls) {
  TSelectPointsDialog points(nullptr, nullptr, Env());
  TSelectTSOccupsDialog ts_occupations(nullptr, nullptr, Env());
  TSelectGPSOccupsDialog gps_occupations(nullptr, nullptr, Env());
  TSelectGPSObsDialog gps_observations(nullptr, Env());
  TSelectTSObsDialog ts_observations(nullptr, nullptr, Env());
  for (CElementDialog* dialog : std::initializer_list<CElementDialog*>{&points, &ts_occupations, &gps_occupations,
                                                                       &gps_observations, &ts_observations}) {
    ASSERT_TRUE(dialog->Create());
    const HWND hwnd = dialog->GetSafeHwnd();
    // The Cancel button (id 2), wherever the layout put it.
    HWND cancel = nullptr;
    std::vector<HWND> pending = GetChildWindows(hwnd);
    while (!pending.empty() && cancel == nullptr) {
      HWND child = pending.back();
      pending.pop_back();
      if (GetDlgCtrlID(child) == IDCANCEL) cancel = child;
      for (HWND grandchild : GetChildWindows(child)) pending.push_back(grandchild);
    }
    ASSERT_NE(cancel, nullptr);
    // Nothing is laid out without a screen: give the button and the
    // containers holding it a place.
    for (HWND w = GetParent(cancel); w != hwnd && w != nullptr; w = GetParent(w))
      SetWindowPos(w, nullptr, 0, 0, 400, 200, 0);
    SetWindowPos(cancel, nullptr, 300, 160, 80, 24, 0);
    const LPARAM at = 340 | (170 << 16);
    EXPECT_EQ(SendMessage(hwnd, WM_HELPHITTEST, 0, at), IDCANCEL);
    EXPECT_EQ(SendMessage(hwnd, WM_COMMANDHELP, 0, IDCANCEL), 1);
    DestroyWindow(hwnd);
  }
}

}  // namespace
