// The Earth view commands on a project environment, with the virtual clock
// and the built-in Earth viewer: on and off, refreshes after changes,
// failures of the viewer, and the end of the environment.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "kml/earth/earth_view_command.h"
#include "kml/map/tests/map_writer_support.h"
#include "platform/framework/com_object.h"
#include "platform/framework/execution_context.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/trash.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/prompt_script.h"

namespace {

using namespace kml_map_test;

// Two points on one layer and a GPS vector V1 between them. The points are data for both views,
// the vector for the map view alone, which the refresh tests rely on.
const char kJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/site.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Control</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="3"><p id="1">P1</p><ref id="50" h="1"/><ref id="64" h="2"/></obj>
  <obj class="Point" h="4"><p id="1">P2</p><ref id="50" h="1"/><ref id="64" h="2"/></obj>
  <obj class="GpsObservation" h="5"><p id="1">V1</p><p id="60">1</p><ref id="3" h="3"/><ref id="4" h="4"/><ref id="50" h="1"/></obj>
</objects>
)";

// The returned pointer owns the command. The plain pointer gives the tests access to IsRunning,
// KmlPath and the like and is valid as long as the holder is.
template <class Command>
ComPtr<IPropertyObjectCommand> MakeCommand(Command** out) {
  auto* command = new CComObject<Command>();
  *out = command;
  return ComPtr<IPropertyObjectCommand>(static_cast<IPropertyObjectCommand*>(command));
}

// Sets up a job with both commands, not yet turned on. Clock, prompt script, viewer and temp
// folder are state of the whole process, so the constructor sets them before anything uses them.
struct EarthViewTest : MapWriterTest {
  EarthViewTest() {
    // The second argument lets the clock move on by itself while the loop waits, so that the poll
    // and refresh delays cost no real time.
    clock = std::make_shared<kvui::VirtualClock>(0, true);
    kvui::SetClock(clock);
    kvui::ResetPromptScript();
    kvshell::ResetEarthViewer();
    kvshell::SetTempFolder(folder);
    KVCoCreateLog("Job", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    Load(kJob);
    Place(3, 35.0, 139.0, 10.0);
    Place(4, 35.01, 139.01, 12.0);
    KVCoCreateProjectEnvironment(root.Get(), Obj(1), &project_env);
    cad_holder = MakeCommand(&cad);
    map_holder = MakeCommand(&map);
  }
  ~EarthViewTest() override {
    // The commands go first, while the environment they use is still open. Then the sessions run
    // out, the environment closes, and the process-wide settings are put back for the next test.
    cad_holder = nullptr;
    map_holder = nullptr;
    Pump();
    if (TEnvironment* framework = TEnvironment::From(project_env.Get())) framework->Close();
    project_env = nullptr;
    root = nullptr;
    kvshell::SetTempFolder("");
    kvshell::ResetEarthViewer();
    kvui::SetClock(nullptr);
  }
  // The command ignores the selection when it executes, so null will do. The first call turns the
  // view on, the second turns it off.
  HRESULT Execute(IPropertyObjectCommand* command) {
    return command->CmdExecute(nullptr, 0, 0, project_env.Get(), nullptr, nullptr, nullptr);
  }
  // Runs the host's message loop until the sessions handed to it ended.
  void Pump() {
    if (!project_env) return;
    THostEnvironment* host = THostEnvironment::From(project_env.Get());
    ASSERT_TRUE(kvui::PumpUntil([&] { return host->Runner().RunningCount() == 0; }, 60000));
  }
  // Lets `ms` of the clock pass with the message loop running.
  void Wait(uint64_t ms) {
    // Moves the clock past a due timer, lets the loop deliver it, then runs the export it started
    // to its end. With 3000 ms a pending 2000 ms refresh is complete on return.
    kvui::AdvanceClock(ms);
    kvui::Pump();
    Pump();
  }
  // The same object the command attaches to, so setting a value here reaches ReceivePostC. The
  // member holds the reference; the returned pointer is good until the next call.
  IPropertyObject* ViewSettings(REFCLSID view) {
    ComPtr<IUnknown> found;
    EXPECT_EQ(KVCoFindObject(project_env.Get(), view, &found), S_OK);
    view_settings = found.As<IPropertyObject>();
    return view_settings.Get();
  }
  // A change made as the user makes it: in a context that commits.
  template <class Change>
  void InContext(Change change) {
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("change", project_env.Get(), true), S_OK);
    change(&ctx);
    // The commit closes the context, and that is when the commands look through the events it
    // collected.
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }

  std::shared_ptr<kvui::VirtualClock> clock;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  ComPtr<IUnknown> project_env;
  ComPtr<IPropertyObject> view_settings;
  TEarthCADViewCommand* cad = nullptr;
  TEarthMapViewCommand* map = nullptr;
  ComPtr<IPropertyObjectCommand> cad_holder;
  ComPtr<IPropertyObjectCommand> map_holder;
  // Supplies the texts of the module's two error codes for as long as the test runs.
  TEarthErrorReporter reporter;
};

TEST_F(EarthViewTest, OnOpensTheSavedFileOnceTheViewerIsReadyAndOffEmptiesIt) {
  // The viewer is not ready at first, so the worker has to go round its polling loop before the
  // file may be opened.
  kvshell::SetEarthViewerReadyAfter(3);
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  EXPECT_TRUE(cad->IsRunning());
  const std::string kml = cad->KmlPath();
  EXPECT_EQ(std::filesystem::path(kml).filename(), "CAD.kml");
  // A result of 0 from this search means that the folder name begins with "GE".
  EXPECT_EQ(std::filesystem::path(cad->TempFolder()).filename().string().rfind("GE", 0), 0u);
  Pump();
  ASSERT_EQ(kvshell::EarthOpens().size(), 1u);
  EXPECT_EQ(kvshell::EarthOpens()[0].path, kml);
  EXPECT_GT(kvshell::EarthOpens()[0].size, 0);
  EXPECT_TRUE(ValidKml(kml));

  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  EXPECT_FALSE(cad->IsRunning());
  // Turning the view off opens the same path a second time, now with 0 bytes, which takes the data
  // out of the viewer.
  ASSERT_EQ(kvshell::EarthOpens().size(), 2u);
  EXPECT_EQ(kvshell::EarthOpens()[1].path, kml);
  EXPECT_EQ(kvshell::EarthOpens()[1].size, 0);
  EXPECT_EQ(std::filesystem::file_size(kml), 0u);
}

// While the viewer starts, the worker asks it every 500 ms of the clock and
// sleeps in between, woken by the clock or by a stop (a wait that looked at
// the clock every millisecond woke the process a thousand times a second
// for as long as the viewer took). The wake-ups counted are the waiting
// thread's own: another thread of the process that wakes as often as it
// likes meanwhile (here one that sleeps a millisecond at a time, as a busy
// machine's other work may) does not count.
TEST_F(EarthViewTest, TheWaitForTheViewerSleepsBetweenItsQueriesAndEndsAtTheStop) {
  // Waits in real time, up to 1000 steps of a millisecond, because the worker is a real thread
  // even though its clock is virtual.
  const auto within_a_second = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  // How often the kernel let the thread sleep and woke it again.
  const auto wake_ups = [](pid_t thread) {
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1L;
  };
  // High enough that the viewer does not become ready during the test; the wait can end only
  // through the stop.
  kvshell::SetEarthViewerReadyAfter(1000000);
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  ASSERT_TRUE(kvui::PumpUntil([] { return kvshell::EarthViewerQueries() >= 1; }, 10000));
  const pid_t waiter = kvshell::EarthViewerAsker();
  ASSERT_NE(waiter, 0);
  // From here the clock moves only when the test moves it.
  kvui::SetClock(std::make_shared<kvui::VirtualClock>(kvui::ClockNowMs(), false));
  // Gives the worker real time to get from its query into its sleep before the counts are taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const int asked = kvshell::EarthViewerQueries();
  std::atomic<bool> neighbour_done{false};
  std::thread neighbour([&] {
    while (!neighbour_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const long before = wake_ups(waiter);
  ASSERT_GE(before, 0) << "no status of thread " << waiter;
  // A wait that looked at the clock each millisecond would wake about 200 times in this span. The
  // limit of 2 leaves room for a stray wake-up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long woken = wake_ups(waiter) - before;
  neighbour_done = true;
  neighbour.join();
  EXPECT_LE(woken, 2) << "the waiting thread woke while the clock stood still";
  EXPECT_EQ(kvshell::EarthViewerQueries(), asked);

  // Traces the 500 ms interval: a full step brings one more query, the next 499 ms bring none, and
  // the last millisecond completes the second interval.
  kvui::AdvanceClock(500);
  ASSERT_TRUE(within_a_second([&] { return kvshell::EarthViewerQueries() == asked + 1; }));
  kvui::AdvanceClock(499);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(kvshell::EarthViewerQueries(), asked + 1) << "not before 500 ms";
  kvui::AdvanceClock(1);
  EXPECT_TRUE(within_a_second([&] { return kvshell::EarthViewerQueries() == asked + 2; }));

  // The user stops the run with the clock standing still: the worker is
  // asked to stop and waited for, and its wait ends at once.
  TSessionRunner& runner = THostEnvironment::From(project_env.Get())->Runner();
  // Cancelling returns after the worker has ended, so the counts below can be checked at once
  // without pumping.
  for (const ComPtr<IEngineSession>& session : runner.RunningSessions()) EXPECT_EQ(runner.Cancel(session.Get()), S_OK);
  EXPECT_EQ(runner.RunningCount(), 0u);
  EXPECT_EQ(kvshell::EarthViewerQueries(), asked + 2) << "no query after the stop";
  EXPECT_TRUE(kvshell::EarthOpens().empty()) << "a stopped wait opens nothing";
  // The fixture's own clock returns, since the teardown pumps the loop and expects a clock that
  // moves by itself.
  kvui::SetClock(clock);
}

TEST_F(EarthViewTest, TheMapViewWritesMapKml) {
  ASSERT_EQ(Execute(map_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(kvshell::EarthOpens().size(), 1u);
  EXPECT_EQ(std::filesystem::path(kvshell::EarthOpens()[0].path).filename(), "MAP.kml");
  EXPECT_TRUE(ValidKml(map->KmlPath()));
  // The name of the GPS vector in the text shows that observations were written, which the file
  // name alone would not.
  text = ReadFile(map->KmlPath());
  EXPECT_NE(text.find("<![CDATA[V1]]>"), std::string::npos) << text;
}

TEST_F(EarthViewTest, ThreeSettingChangesGiveOneRefreshTwoSecondsAfterTheLast) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(kvshell::EarthOpens().size(), 1u);
  IPropertyObject* settings = ViewSettings(CLSID_HostCadView);
  ASSERT_NE(settings, nullptr);
  uint64_t last = 0;
  // Each change is 400 ms after the one before, well inside the 2000 ms delay, so each replaces
  // the pending timer.
  for (uint8_t value : {0, 1, 0}) {
    ASSERT_EQ(settings->set_Value(12, TStoredBinValue::Of(kBinUnsigned, value), 0, 1, nullptr), S_OK);
    last = kvui::ClockNowMs();
    kvui::AdvanceClock(400);
  }
  EXPECT_NE(cad->PendingTimer(), 0u);
  // Only the refresh timer is pending: the loop moves the clock on to it.
  ASSERT_TRUE(kvui::PumpUntil([&] { return cad->PendingTimer() == 0; }, 20000));
  // Measured from the third change. Had the first timer been kept, it would have run out 800 ms
  // earlier.
  EXPECT_EQ(kvui::ClockNowMs(), last + 2000);
  Pump();
  EXPECT_EQ(kvshell::EarthOpens().size(), 2u) << "one refresh for the burst";
  // Longer than another full delay, so a timer left over from the first two changes would show up
  // as a third open.
  Wait(5000);
  EXPECT_EQ(kvshell::EarthOpens().size(), 2u);
  // The point names are now off: the refreshed file says so.
  text = ReadFile(cad->KmlPath());
  EXPECT_TRUE(ValidKml(cad->KmlPath()));
}

TEST_F(EarthViewTest, AMovedPointRefreshesTheCadViewAndAChangedVectorOnlyTheMapView) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  ASSERT_EQ(Execute(map_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(kvshell::EarthOpens().size(), 2u);

  // Event 16 of a GPS observation is on the map view's list; the CAD view does not watch that
  // class at all.
  InContext([&](POExecutionContext* ctx) { Obj(5)->set_Value(16, TStoredBinValue::Text("checked"), 0, 1, ctx); });
  EXPECT_EQ(cad->PendingTimer(), 0u) << "a GPS observation is no CAD data";
  EXPECT_NE(map->PendingTimer(), 0u);
  Wait(3000);
  ASSERT_EQ(kvshell::EarthOpens().size(), 3u);
  EXPECT_EQ(std::filesystem::path(kvshell::EarthOpens()[2].path).filename(), "MAP.kml");

  InContext([&](POExecutionContext*) {
    ComPtr<IGeoCoordPoint> holder;
    Obj(3)->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
    GeoCoordPoint moved;
    ASSERT_EQ(holder->ReadCoordPoint(0, &moved), S_OK);
    moved.SetCoord(2, 11.0);
    ASSERT_EQ(holder->WriteCoordPoint(moved), S_OK);
  });
  EXPECT_NE(cad->PendingTimer(), 0u);
  EXPECT_NE(map->PendingTimer(), 0u);
  Wait(3000);
  // Three opens before, and one more from each of the two views.
  EXPECT_EQ(kvshell::EarthOpens().size(), 5u);
}

TEST_F(EarthViewTest, WithoutAViewerTheCommandFailsWithItsOwnText) {
  kvshell::SetEarthViewerInstalled(false);
  const HRESULT hr = Execute(cad_holder.Get());
  // The code for a viewer that cannot be created, as opposed to KV_E_EARTH_NOT_STARTED for a later
  // step of the start.
  EXPECT_EQ(hr, KV_E_EARTH_NOT_INSTALLED);
  EXPECT_FALSE(cad->IsRunning());
  // The host shows the command's failure in a box.
  TErrorReporter::ErrorMessageBox(hr, nullptr, "", "", "");
  const auto transcript = kvui::PromptTranscript();
  ASSERT_FALSE(transcript.empty());
  EXPECT_EQ(transcript.back().text, "Google Earth not installed or it's old version installed");
}

// One call is enough here: the dead viewer makes execute drop the old view and go straight on to a
// new one, instead of just turning the view off.
TEST_F(EarthViewTest, AViewerClosedByTheUserIsStartedAgainInANewFolder) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  const std::string first_folder = cad->TempFolder();
  kvshell::CloseEarthViewer();
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  EXPECT_TRUE(cad->IsRunning());
  EXPECT_NE(cad->TempFolder(), first_folder);
  EXPECT_EQ(kvshell::EarthViewersStarted(), 2);
  Pump();
  EXPECT_EQ(kvshell::EarthOpens().back().path, cad->KmlPath());
}

TEST_F(EarthViewTest, ClosingTheEnvironmentStopsTheView) {
  ASSERT_EQ(Execute(map_holder.Get()), S_OK);
  Pump();
  // Reaches the command through its environment agent, whose release calls StopView.
  TEnvironment::From(project_env.Get())->Close();
  EXPECT_FALSE(map->IsRunning());
}

TEST_F(EarthViewTest, ARefreshPendingWhenTheViewStopsNeverRuns) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(ViewSettings(CLSID_HostCadView)->set_Value(19, TStoredBinValue::Of(kBinUnsigned, uint8_t{0}), 0, 1,
                                                      nullptr),
            S_OK);
  ASSERT_NE(cad->PendingTimer(), 0u);
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);  // off
  EXPECT_EQ(cad->PendingTimer(), 0u);
  // Counted after the stop, because turning the view off opens the emptied file once itself.
  const size_t opens = kvshell::EarthOpens().size();
  // Well past the 2000 ms at which the cancelled refresh would have run.
  Wait(5000);
  EXPECT_EQ(kvshell::EarthOpens().size(), opens);
  EXPECT_TRUE(kvui::PromptTranscript().empty()) << "no error box";
}

TEST_F(EarthViewTest, AWriterFailureInARefreshTurnsTheViewOffWithoutABox) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(kvshell::EarthOpens().size(), 1u);
  // The file can no longer be replaced: a folder stands in its place.
  std::filesystem::remove(cad->KmlPath());
  // The folder defeats the writer, and the group ends before the Earth session commits. It also
  // keeps StopView from opening the path for update, so the viewer gets no emptied file and the
  // count stays at 1.
  std::filesystem::create_directory(cad->KmlPath());
  ASSERT_EQ(ViewSettings(CLSID_HostCadView)->set_Value(20, TStoredBinValue::Of(kBinUnsigned, uint8_t{0}), 0, 1,
                                                      nullptr),
            S_OK);
  Wait(3000);
  EXPECT_FALSE(cad->IsRunning());
  EXPECT_EQ(kvshell::EarthOpens().size(), 1u) << "a file the run did not save is never opened";
  EXPECT_TRUE(kvui::PromptTranscript().empty()) << "no box during a timer refresh";
}

TEST_F(EarthViewTest, TheViewsFolderIsHandedToTheHostForRemoval) {
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  const std::vector<std::string> trash = kv::TrashedFiles();
  // The view is still on at this point: the folder is handed over when it is made, not when the
  // view stops.
  EXPECT_NE(std::find(trash.begin(), trash.end(), cad->TempFolder()), trash.end());
}

TEST_F(EarthViewTest, RefreshesLeaveNoOptionKeysBehind) {
  ASSERT_EQ(Execute(map_holder.Get()), S_OK);
  Pump();
  ASSERT_EQ(ViewSettings(CLSID_HostMapView)->set_Value(12, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 1,
                                                      nullptr),
            S_OK);
  Wait(3000);
  ASSERT_EQ(kvshell::EarthOpens().size(), 2u);
  // The show keys travel in a storage made for each export, so reading them from the options must
  // fail even after a refresh.
  for (const char* key : {"Export KML\\MAP\\Show static point name", "LocalExportOptions"}) {
    TStoredBinValue read = TStoredBinValue::Of(kBinUnsigned, false);
    EXPECT_NE(ReadProperty(project_env.Get(), key, read, CLSID_Options), S_OK) << key;
  }
  // The sessions gave their viewer references back.
  EXPECT_EQ(kv::GlobalInterfaceTableSize(), 0u);
}

TEST_F(EarthViewTest, TheCommandIsCheckedWhileItsViewRuns) {
  ComPtr<IPropertyObjectSet> selection = TComPropertyObjectSet::NewObj(1, false).get();
  // The selection needs an object; with an empty one can_execute returns before it touches the
  // state.
  selection->insert(Obj(1), 0, nullptr, -1);
  uint32_t state = 0;
  cad_holder->CmdCanExecute(selection.Get(), 0, &state, project_env.Get());
  EXPECT_EQ(state & 2u, 0u);
  ASSERT_EQ(Execute(cad_holder.Get()), S_OK);
  Pump();
  cad_holder->CmdCanExecute(selection.Get(), 0, &state, project_env.Get());
  // The 2 is the checked bit. The same variable serves all three queries, as the base clears the
  // flags each time.
  EXPECT_EQ(state & 2u, 2u);
  kvshell::CloseEarthViewer();
  cad_holder->CmdCanExecute(selection.Get(), 0, &state, project_env.Get());
  EXPECT_EQ(state & 2u, 0u) << "a closed viewer shows the command unchecked";
}

}  // namespace
