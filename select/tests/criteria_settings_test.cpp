/*
 * Runs the five selection criteria dialogs without a user and checks what they store, what they
 * restore and what help they ask for. Scripted answers, matched by dialog caption, are queued
 * first; DoModal then consumes them, and the test reads the store's write log or the dialog's
 * criteria. The settings tests share a fixture whose recording store is handed to each dialog as
 * its environment, so a second dialog in the same test sees what the first one saved. The help
 * test instead runs the commands of the built module in a host environment and gathers its results
 * through an idle callback and a global list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "framework/help/help_messages.h"
#include "framework/module/module_instance.h"
#include "framework/module/module_resources.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/options_store.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/shell/html_help.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/winmisc.h"
#include "select/frame/select_ids.h"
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
  // The real store does the keeping; this type only forwards to it, so values written by one
  // dialog can be read back by the next.
  RecordingStore() { KVCoCreateOptionsStore(&inner); }
  virtual ~RecordingStore() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IOptionsStore>(this, iid, ppv); }
  // Reads are passed on without being logged, so the log holds writes alone.
  HRESULT ReadOption(REFCLSID section, std::string_view key, yq_com::bin_value& value) override {
    return inner->ReadOption(section, key, value);
  }
  // The key is logged before the write is forwarded, so an attempt counts whatever result the
  // inner store returns. Neither section nor value is logged.
  HRESULT WriteOption(REFCLSID section, std::string_view key, const yq_com::bin_value& value) override {
    writes.emplace_back(key);
    return inner->WriteOption(section, key, value);
  }
  ComPtr<IOptionsStore> inner;
  // Full keys in call order, duplicates included; the order tests compare this whole list.
  std::vector<std::string> writes;
};

// GoogleTest builds a new fixture for each test, so each one begins with a new store and an empty
// write log.
class CriteriaSettingsTest : public ::testing::Test {
 protected:
  CriteriaSettingsTest() {
    // The comma expression inside a static initializer makes the registration run once per
    // process, however many fixtures are built.
    static const bool registered = (RegisterModuleResources(GetModuleInstance(), KvModuleResources()), true);
    (void)registered;
    TComObject<RecordingStore>* made = nullptr;
    TComObject<RecordingStore>::Create(&made);
    store.Attach(made);
    // Cleared here and again in the destructor, so answers left unused by one test cannot drive a
    // dialog of another.
    kvui::ResetPromptScript();
  }
  ~CriteriaSettingsTest() override { kvui::ResetPromptScript(); }
  // The test binary carries the module's string table, so the dialogs
  // have their captions and labels.
  void Answer(const char* caption, std::initializer_list<const char*> answers) {
    // One script entry per answer, kept in the order given. A "field=value" answer fills a
    // control, and the closing button has to come last, since the dialog ends there.
    for (const char* answer : answers) kvui::AddScriptedAnswer({caption, std::nullopt, answer});
  }
  // The cast picks the IOptionsStore base, and its IUnknown is what the dialog receives as its
  // environment.
  IUnknown* Env() { return static_cast<IOptionsStore*>(store.Get()); }
  // Joins the prefix to each name with one backslash: "Select\Points" and "Type" give
  // "Select\Points\Type", the form in which the store logs keys.
  std::vector<std::string> Keys(const char* prefix, std::initializer_list<const char*> names) {
    std::vector<std::string> keys;
    for (const char* name : names) keys.push_back(std::string(prefix) + "\\" + name);
    return keys;
  }

  // Wraps the pointer so that tests can write store->writes directly; as a fixture member it lives
  // until the test ends.
  struct Holder {
    void Attach(TComObject<RecordingStore>* p) { ptr = ComPtr<TComObject<RecordingStore>>::Adopt(p); }
    TComObject<RecordingStore>* Get() const { return ptr.Get(); }
    TComObject<RecordingStore>* operator->() const { return ptr.Get(); }
    ComPtr<TComObject<RecordingStore>> ptr;
  } store;
};

// Comparing whole vectors makes a missing, extra, repeated or reordered key fail, so a new setting
// in the dialog needs its place in this list too.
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

// Here the values and their use flags come in two groups: start time and duration with their flags
// first, then the five numeric limits followed by five flags in the same order.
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

// The nine numeric values are written first, then their nine use flags in the same order, so a new
// measured value needs an entry in both runs.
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

// Nothing has been stored in the new store, so pressing OK at once yields the dialog's built-in
// defaults.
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
  // Seeds the stored angle through the same store before the dialog opens; 0.25 is the value that
  // must survive the unreadable answer "ninety" below.
  kvselect::WriteDoubleSetting(Env(), "Select\\TS Obs\\Horz angle", 0.25);
  // A comparison and its limit are separate controls: "Greater than" in 8067 and 30 in 8059 come
  // back together as the slope distance criterion.
  Answer("Select TS Obs", {"#8049=S*", "#8050=10-20", "#8012=ST?", "#8051=Disabled", "#8067=Greater than",
                           "#8059=30", "#8069=Less than", "#8068=1.58", "#8055=ninety", "#8062=Less than",
                           "#8054=1.6", "Related point=true", "OK"});
  {
    // The inner scope destroys the first dialog before the second is built, so the values can only
    // travel through the store.
    TSelectTSObsDialog first(nullptr, nullptr, Env());
    ASSERT_EQ(first.DoModal(), IDOK);
  }
  // The second dialog gets no field answers, so whatever its criteria hold beyond the defaults was
  // read from the store.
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
  // This comparison was never answered, which shows that the neighbouring answers did not spill
  // into it.
  EXPECT_EQ(c.comparisons[kTSHorzDist], kCompareUnused);
  EXPECT_TRUE(c.related_points);
}

// Neither the edited mask nor the Set default button may reach the store; only leaving with OK
// writes, so the log must stay empty.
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
  // The semicolon separates two choices of one multiple-choice field; they return as two bits of a
  // single set, 0x1000 | 0x2000 = 0x3000.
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
  // Read straight from the store with a fallback of false, so true proves that the key was really
  // written.
  EXPECT_TRUE(ReadBoolSetting(Env(), "Select\\Points\\Clear Current Selection", false, CLSID_Options));
}


// What help showed for a point of the Cancel button, asked for while a
// criteria dialog of the built module waited for the user.
struct TButtonHelp {
  std::string caption;
  // Starts at -1, which differs from the expected IDCANCEL, so a result that was never filled in
  // cannot pass.
  LRESULT hit = -1;
  bool handled = false;
  std::vector<kvshell::HelpRequest> requests;
};
// The idle callback takes no arguments, so it leaves its results here; the help test clears the
// list before the dialogs run and reads it afterwards.
std::vector<TButtonHelp> g_button_help;

// Runs while the dialog waits for the user: once per dialog, help on a
// point of its Cancel button, as the help mode's click asks for it.
void AskHelpOnTheCancelButton() {
  for (CElementDialog* dialog : CElementDialog::LiveDialogs()) {
    const HWND hwnd = dialog->GetSafeHwnd();
    // The callback may run many times while one dialog waits. Comparing with the last recorded
    // caption is enough because the dialogs open one after another under different captions.
    if (!g_button_help.empty() && g_button_help.back().caption == dialog->GetCaption()) continue;
    // The Cancel button (id 2), wherever the layout put it.
    HWND cancel = nullptr;
    // Searches the window tree with an explicit stack, since the button may sit inside nested
    // containers rather than directly under the dialog.
    std::vector<HWND> pending = GetChildWindows(hwnd);
    while (!pending.empty() && cancel == nullptr) {
      HWND child = pending.back();
      pending.pop_back();
      if (GetDlgCtrlID(child) == IDCANCEL) cancel = child;
      for (HWND grandchild : GetChildWindows(child)) pending.push_back(grandchild);
    }
    // Nothing is recorded in this case, so a later idle run tries the same dialog again.
    if (cancel == nullptr) continue;
    // Nothing is laid out without a screen: the dialog shows, and the
    // button and the containers holding it get a place.
    SetWindowPos(hwnd, nullptr, 50, 50, 400, 200, SWP_SHOWWINDOW);
    // Climbs from the button to the dialog, which is left out. Each container is put at 0,0 of its
    // parent, so the button's position within its own parent is also its position within the
    // dialog.
    for (HWND w = GetParent(cancel); w != hwnd && w != nullptr; w = GetParent(w))
      SetWindowPos(w, nullptr, 0, 0, 400, 200, 0);
    // The button now covers x 300 to 380 and y 160 to 184, so the point 340,170 used below lies
    // inside it.
    SetWindowPos(cancel, nullptr, 300, 160, 80, 24, 0);
    TButtonHelp help;
    help.caption = dialog->GetCaption();
    // The point is packed with x in the low word and y in the high word, relative to the dialog.
    help.hit = SendMessage(hwnd, WM_HELPHITTEST, 0, 340 | (170 << 16));
    // Emptied just before the call, so the copy taken after it holds only the requests this one
    // point caused.
    kvshell::ResetHelpRequests();
    // This call takes screen coordinates: the dialog was placed at 50,50, so the same point
    // becomes 390,220.
    help.handled = WindowCommandHelpAtPoint(hwnd, CPoint{50 + 340, 50 + 170});
    help.requests = kvshell::HelpRequests();
    g_button_help.push_back(help);
  }
}

// Help on a point of a criteria dialog of the built module, run by the
// host: the hit test answers the control there, whose popup shows from the
// module's own help file (the popup's text is that file's text of the id).
TEST(CriteriaDialogHelp, APointOfEveryCriteriaDialogShowsItsControlsPopupFromTheModulesHelpFile) {
  static const bool resources = (RegisterModuleResources(GetModuleInstance(), KvModuleResources()), true);
  (void)resources;
  const std::string module = std::string(KV_BUILD_DIR_PATH) + "/lib/select.so";
  ASSERT_EQ(kv::SetRegistryFile(""), S_OK);
  // The commands are run by class id later, so the module has to be registered before the first of
  // them.
  ASSERT_EQ(kv::RegisterComModule(module), S_OK) << kv::LastLoaderError();
  RegisterHostObjectModel();
  ComPtr<IUnknown> root, project;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ComPtr<IPropertyObject> job;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostJob, root.Get(), &job), S_OK);
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), job.Get(), &project), S_OK);
  ComPtr<IPropertyObjectSet> whole;
  KVCoCreateFastPropertyObjectSet(1, &whole);
  // The job is the one object in the set that each command receives as its selection.
  whole->insert(job.Get(), 0, nullptr, -1);

  kvui::ResetPromptScript();
  g_button_help.clear();
  // The callback is installed after the old results are cleared and before the first command,
  // since it can act only while a dialog is open.
  kvui::SetIdlePump(&AskHelpOnTheCancelButton);
  // The order matters: results are recorded as the dialogs open and are compared with this table
  // by index.
  const struct {
    const CLSID* command;
    const char* caption;
  } dialogs[] = {{&CLSID_SelectPointsCommand, "Select Points"},
                 {&CLSID_SelectTSOccupsCommand, "Select TS Occupations"},
                 {&CLSID_SelectGPSOccupsCommand, "Select GPS Occupations"},
                 {&CLSID_SelectGPSObsCommand, "Select GPS Obs"},
                 {&CLSID_SelectTSObsCommand, "Select TS Obs"}};
  for (const auto& d : dialogs) {
    // Queued before the command starts, because the dialog takes its answer while the command is
    // still running.
    kvui::AddScriptedAnswer({d.caption, std::nullopt, "Cancel"});
    KVCoExecCommand(project.Get(), *d.command, whole.Get(), 0, 0, nullptr, nullptr, nullptr, false);
  }
  // Removed before the teardown, so the callback cannot run again while the environment and the
  // job are being closed.
  kvui::SetIdlePump(nullptr);
  kvshell::ResetHelpRequests();
  kvui::ResetPromptScript();
  // The project environment was created on the job, so it is closed before the job is destroyed.
  if (TEnvironment* e = TEnvironment::From(project.Get())) e->Close();
  DestroyWithOwned(job.Get());
  kv::SetRegistryFile("");

  // The help file is expected in a Help folder beside the module, so the path is built from the
  // module's own directory, followed by the topic file inside the .chm.
  const std::string help_file = std::filesystem::path(module).parent_path().string() + "/Help/select.chm::/helpid.txt";
  // Stops the test when a dialog failed to open or was recorded twice, because the loop below
  // indexes the results by table position.
  ASSERT_EQ(g_button_help.size(), std::size(dialogs));
  for (size_t i = 0; i < std::size(dialogs); ++i) {
    const TButtonHelp& help = g_button_help[i];
    SCOPED_TRACE(dialogs[i].caption);
    EXPECT_EQ(help.caption, dialogs[i].caption);
    EXPECT_EQ(help.hit, IDCANCEL);
    EXPECT_TRUE(help.handled);
    // An assertion rather than an expectation, since the checks after it read the first element.
    ASSERT_EQ(help.requests.size(), 1u);
    EXPECT_EQ(help.requests[0].command, HH_DISPLAY_TEXT_POPUP);
    // The help topic is the control's own id, so the popup text is looked up under the number the
    // hit test returned.
    EXPECT_EQ(help.requests[0].topic, static_cast<uint32_t>(IDCANCEL));
    EXPECT_EQ(help.requests[0].file, help_file);
    EXPECT_EQ(help.requests[0].text, "") << "no text of the dialog's own: the help file's, by the id";
    EXPECT_NE(help.requests[0].popup, nullptr);
  }
}

}  // namespace
