#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/framework/options_store.h"
#include "platform/ui/prompt_script.h"
#include "select/frame/select_settings.h"
#include "select/gps/select_gps_obs_dialog.h"
#include "select/gps/select_gps_occups_dialog.h"
#include "select/points/select_points_dialog.h"
#include "select/ts/select_ts_occups_dialog.h"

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

}  // namespace
