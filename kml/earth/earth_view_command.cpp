/*
 * Turns a live view of the job's data in the Earth viewer on and off and keeps it in step with
 * changes. Turning it on starts the viewer, makes a temp folder and hands the host a session group
 * that writes the KML file and then reports to OnEarthSessionEnd, which opens it. While the view
 * runs, view posts, closed contexts and selection changes restart one timer, and its procedure
 * repeats the export to the same path. StopView takes the view down and is also the way out after
 * a failure. The running flag and the view number decide which late callbacks still count.
 */
#include "kml/earth/earth_view_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "framework/module/module_instance.h"
#include "framework/propobj/property_access.h"
#include "framework/strings/module_string.h"
#include "kml/earth/earth_view_session.h"
#include "kml/export/kml_export_filters.h"
#include "kml/map/kml_map_export_session.h"
#include "kml/export/kml_strings.h"
#include "platform/com/loader.h"
#include "platform/com/service_provider.h"
#include "platform/framework/commands/file_filters.h"
#include "platform/framework/commands/prop_storage.h"
#include "platform/framework/environment.h"
#include "platform/framework/stored_value.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/trash.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/messages.h"
#include "platform/ui/wait_cursor.h"

namespace {

constexpr uint32_t kCommandGroup = 16;
constexpr DWORD kViewerContext = 0x17;  // in-process server and handler, local and remote server
// Counted from the latest change, because ScheduleRefresh replaces the pending timer.
constexpr UINT kRefreshDelayMs = 2000;
constexpr int32_t kPropName = 1;
constexpr int32_t kPropPath = 4;
constexpr int32_t kSuppressViewerMessages = 1;
// The checked state of a command.
constexpr uint32_t kStateChecked = 0x2;

// The cast goes through the named interface because each base has its own place in the object.
// IUnknown is answered through IPropertyObjectCommand, the same pointer GetUnknown gives, so the
// command has one identity.
template <class Interface, class Self>
bool Answer(Self* self, REFIID iid, const IID& wanted, void** ppv) {
  if (iid != wanted) return false;
  *ppv = static_cast<Interface*>(self);
  return true;
}

// The viewer answers whether it still runs (the call) and is ready (the value).
HRESULT QueryReady(IApplicationGE* viewer, bool* ready) {
  int32_t value = 0;
  const HRESULT hr = viewer->IsInitialized(&value);
  *ready = SUCCEEDED(hr) && value != 0;
  return hr;
}

}  // namespace

// ---- error texts --------------------------------------------------------------

YString TEarthErrorReporter::GetErrorMessage(HRESULT code) const {
  // Both codes get a text of the module; another code gives an empty string.
  if (code == KV_E_EARTH_NOT_INSTALLED) return LoadModuleString(kml::strings::kEarthNotInstalled);
  if (code == KV_E_EARTH_NOT_STARTED) return LoadModuleString(kml::strings::kEarthNotStarted);
  return YString();
}

// ---- the command --------------------------------------------------------------

TEarthViewCommand::TEarthViewCommand(const TEarthViewSettings& settings, TEarthTimerMap& timers, TIMERPROC timer_proc)
    : settings_(settings), timers_(timers), timer_proc_(timer_proc) {
  Init(LoadModuleString(settings.name_string), LoadModuleString(settings.comment_string), kCommandGroup, 0,
       settings.command_id, 0, 0, 0, GetModuleInstance(), GUID_NULL);
  SetHelpID(0, settings.help_id);
}

TEarthViewCommand::~TEarthViewCommand() {
  // No refresh may reach a command that is gone.
  KillPendingTimer();
  if (running_ || agent_ || selection_ || view_object_) StopView();
}

HRESULT TEarthViewCommand::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (Answer<IPropertyObjectCommand>(this, iid, IID_IUnknown, ppv) ||
      Answer<IPropertyObjectCommand>(this, iid, IID_OF(IPropertyObjectCommand), ppv) ||
      Answer<IPictureSource>(this, iid, IID_OF(IPictureSource), ppv) ||
      Answer<IKorvelToolsClassCategory>(this, iid, IID_OF(IKorvelToolsClassCategory), ppv) ||
      Answer<IPropertyObjectSelectionSink>(this, iid, IID_OF(IPropertyObjectSelectionSink), ppv))
    return S_OK;
  return E_NOINTERFACE;
}

HRESULT TEarthViewCommand::EnumCategories(uint32_t index, CATID* out) {
  return EnumImplementedCategory(GetCategoryMap(), index, out);
}

HRESULT TEarthViewCommand::IsOfCategory(REFGUID catid) { return IsImplementedCategory(GetCategoryMap(), catid); }

// Starts from the running flag and lets the viewer's answer lower it, never raise it. The viewer
// is asked only when the caller wants state flags. An empty or null selection leaves the flags
// untouched.
HRESULT TEarthViewCommand::can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                                       IUnknown* environment) {
  if (selection == nullptr || selection->count() == 0) return S_FALSE;
  bool checked = running_;
  if (state_flags != nullptr && viewer_) {
    bool ready = false;
    // A viewer that no longer answers shows the command unchecked.
    if (FAILED(QueryReady(viewer_.Get(), &ready))) checked = false;
  }
  // The base clears the state flags: the checked state goes on after it.
  const HRESULT hr = TPropertyObjectCommand::can_execute(selection, sub_id, state_flags, environment);
  if (state_flags != nullptr && checked) *state_flags |= kStateChecked;
  return hr;
}

// Works as a switch. With a live viewer and a running view it stops and returns S_OK. With a
// viewer that no longer answers, the first block clears the running flag, so the same call goes on
// to start a new view.
HRESULT TEarthViewCommand::execute(IPropertyObjectSet*, int32_t, uint32_t, IUnknown* environment, IUnknown*,
                                   IPropStorage*, IUnknown**) {
  if (viewer_) {
    bool ready = false;
    // The user closed the viewer: that view is over, a new one starts.
    if (FAILED(QueryReady(viewer_.Get(), &ready))) StopView();
  }
  if (running_) {
    StopView();
    return S_OK;
  }
  CWaitCursorHolder wait;
  environment_ = environment;
  if (FAILED(CoCreateInstance(CLSID_ApplicationGE, nullptr, kViewerContext, IID_OF(IApplicationGE),
                              viewer_.AsVoidOut())) ||
      !viewer_) {
    StopView();
    return KV_E_EARTH_NOT_INSTALLED;
  }
  // Raised before RunExport, which passes the number to its Earth session. A session left from
  // view 1 that ends while view 2 runs is then told apart in OnEarthSessionEnd.
  ++generation_;
  const auto start = [&]() -> HRESULT {
    // Each step returns at its first failure and leaves what it already set up; the caller below
    // clears that with StopView and reports one code for every cause.
    HRESULT hr = CreateTempFolder();
    if (FAILED(hr)) return hr;
    // The view's show settings are what the view exports: without the
    // view there is nothing to keep in step with.
    ComPtr<IUnknown> view;
    if (FAILED(hr = KVCoFindObject(environment, settings_.view_class, &view))) return hr;
    if (!view || FAILED(hr = view->QueryInterface(IID_OF(IPropertyObject), view_object_.AsVoidOut())) || !view_object_)
      return E_NOINTERFACE;
    // Needs the viewer, the folder and the view object from the steps before: it reads the show
    // settings from the view object. It only queues the export, so success here does not mean that
    // a file exists yet.
    if (FAILED(hr = RunExport())) return hr;
    if (FAILED(hr = IEnvironmentAgentImpl::Create(&agent_))) return hr;
    if (FAILED(hr = agent_->Init(this, environment))) return hr;
    if (view_object_ && FAILED(hr = events_.Attach(view_object_.Get()))) return hr;
    ComPtr<IServiceProvider> services;
    if (environment == nullptr ||
        FAILED(environment->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) || !services)
      return E_INVALIDARG;
    if (FAILED(hr = services->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionDisp),
                                           selection_.AsVoidOut())))
      return hr;
    return selection_->RegisterSink(this);
  };
  if (FAILED(start())) {
    StopView();
    return KV_E_EARTH_NOT_STARTED;
  }
  // Set last. Posts, closed contexts and selection changes that arrive during the setup find it
  // false and schedule nothing.
  running_ = true;
  return S_OK;
}

HRESULT TEarthViewCommand::CreateTempFolder() {
  // The folder is made in one step, under a name no other run holds.
  char folder[4096] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return HRESULT_FROM_WIN32(GetLastError());
  char made[4096] = {};
  if (CreateTempDirectoryA(folder, "GE", made) == 0) return HRESULT_FROM_WIN32(GetLastError());
  temp_folder_ = made;
  // Handed over as soon as the folder exists, so that it is registered for removal even when a
  // later step of the start fails.
  KVCoMoveFileToTrash(environment_, temp_folder_);
  return S_OK;
}

// Builds one export and gives it to the host: a group with the writer first and the Earth session
// second. Used both by execute and by the refresh timer, so it takes its whole input from members.
// The return value tells whether the export was handed over; its outcome arrives later in
// OnEarthSessionEnd.
HRESULT TEarthViewCommand::RunExport() {
  ComPtr<IServiceProvider> services;
  if (environment_ == nullptr || FAILED(environment_->QueryInterface(IID_IServiceProvider, services.AsVoidOut())) ||
      !services)
    return E_NOINTERFACE;
  // On failure the writer fetches the job itself.
  ComPtr<IPropertyObject> project;
  KVCoGetProjectOptions(environment_, CLSID_HostJob, &project);
  // The same path for each export of a view, for example the temp folder plus "/CAD.kml". A
  // refresh therefore replaces the file the viewer already has open.
  kml_path_ = temp_folder_ + "/" + settings_.kml_file_name;

  auto* group = new (std::nothrow) CComObject<TEarthExportGroupSession>();
  if (group == nullptr) return E_OUTOFMEMORY;
  ComPtr<IEngineSession> group_holder(static_cast<IEngineSession*>(group));
  // With this mode a failed writer ends the group before the Earth session can commit, so an
  // unsaved file is not opened.
  HRESULT hr = group->Init(TGroupEngineSessionImpl::kStopAtFirstFailure);
  if (FAILED(hr)) return hr;

  const TComPropertyObject file = TComPropertyObjectFactory(CLSID_HostFileObject).NewObj();
  if (!file) return E_OUTOFMEMORY;
  const YString path = kml_path_;
  // Name and path both receive the full path, not the bare file name.
  if (FAILED(hr = SetPropertyRaw(file.get(), kPropName, &path, true))) return hr;
  if (FAILED(hr = SetPropertyRaw(file.get(), kPropPath, &path, true))) return hr;

  // Each export's show keys in a storage of its own: nothing is left behind.
  ComPtr<IPropStorage> storage;
  if (view_object_) {
    if (FAILED(hr = KVCoCreatePropStorage(&storage))) return hr;
    // Copies each view property as true or false. In the CAD view, property 12 with the value 1
    // becomes true under "Export KML\CAD\Show point name".
    for (const auto& [property, key] : settings_.show_keys) {
      const bool shown = GetPropertyByte(view_object_.Get(), property) != 0;
      storage->WriteValue(key, TStoredBinValue::Of(kBinUnsigned, shown));
    }
  }

  ComPtr<IUnknown> writer_unknown;
  {
    IUnknown* made = nullptr;
    if (FAILED(hr = settings_.make_writer(&made))) return hr;
    // The maker hands the writer out without a reference; this assignment takes the first one, and
    // it keeps the writer alive over the early returns below.
    writer_unknown = made;
  }
  ComPtr<IEngineSession> writer;
  ComPtr<IFilterSessionSetup> setup;
  if (FAILED(hr = writer_unknown->QueryInterface(IID_OF(IEngineSession), writer.AsVoidOut()))) return hr;
  if (FAILED(hr = writer_unknown->QueryInterface(IID_OF(IFilterSessionSetup), setup.AsVoidOut()))) return hr;
  // The order of the two insertions matters: the writer must have saved the file before the Earth
  // session commits and has it opened.
  if (FAILED(hr = group->InsertSession(writer.Get(), false))) return hr;
  TFilterSessionArgs args;
  args.file = file.get();
  args.file_name = kml_path_;
  args.source = project;
  args.environment = environment_;
  args.flags = 0;
  // The writer gets the show keys from this storage. It stays null when there is no view object.
  args.storage = storage;
  if (FAILED(hr = setup->SetFilterArguments(args))) return hr;

  auto* earth = new (std::nothrow) CComObject<TEarthViewSession>();
  if (earth == nullptr) return E_OUTOFMEMORY;
  ComPtr<IEngineSession> earth_holder(static_cast<IEngineSession*>(earth));
  if (FAILED(hr = group->InsertSession(earth_holder.Get(), false))) return hr;
  // The session also receives the writer, whose failure it has to report when it did not run
  // itself, and the current view number.
  if (FAILED(hr = earth->Init(viewer_.Get(), this, writer.Get(), generation_))) return hr;

  return KVCoAccomodateCommandResult(environment_, group_holder.Get(), nullptr, 0, nullptr, nullptr, 0, false, nullptr);
}

// Called by the Earth session's Commit with S_OK and by its Revert with a failure.
void TEarthViewCommand::OnEarthSessionEnd(HRESULT code, uint32_t generation) {
  // An export of an earlier view, or of one turned off since, opens nothing.
  if (generation != generation_ || !running_ || !viewer_) {
    refreshing_ = false;
    return;
  }
  if (SUCCEEDED(code)) {
    const std::u16string path = Utf8ToUtf16(kml_path_);
    // The viewer's answer replaces the code, so a file it refuses to open turns the view off just
    // as a failed export does.
    code = viewer_->OpenKmlFile(path.c_str(), kSuppressViewerMessages);
  }
  // Must come before the flag is cleared, since the flag decides about the box: a failure of the
  // first export shows one, a failure during a timer refresh does not.
  if (FAILED(code)) StopWithBox(code, !refreshing_);
  refreshing_ = false;
}

// The window is fetched first because StopView clears the environment. The box comes last, when
// the command is already off.
void TEarthViewCommand::StopWithBox(HRESULT code, bool box) {
  IUnknown* environment = environment_;
  const HWND window = environment != nullptr ? KVCoGetWindow(environment) : nullptr;
  StopView();
  if (box) TErrorReporter::ErrorMessageBox(code, window, "", "", "");
}

// The system timer, its map entry and the stored id are dropped together under the lock. A timer
// message already queued survives KillTimer; with the map entry gone, RunRefreshTimer finds no
// command for it.
void TEarthViewCommand::KillPendingTimer() {
  std::lock_guard<std::mutex> hold(timers_.lock);
  if (timer_id_ != 0) {
    KillTimer(nullptr, timer_id_);
    timers_.commands.erase(timer_id_);
    timer_id_ = 0;
  }
}

// May be called in any state, also after a start that got only part of the way, because each part
// is checked before it is released. The running flag falls first, so callbacks during the teardown
// do nothing. Folder and file path keep their values.
void TEarthViewCommand::StopView() {
  running_ = false;
  KillPendingTimer();
  if (agent_) {
    agent_->Close();
    agent_ = nullptr;
  }
  if (view_object_) {
    events_.Detach(view_object_.Get());
    view_object_ = nullptr;
  }
  if (selection_) {
    selection_->UnregisterSink(this);
    selection_ = nullptr;
  }
  if (viewer_) {
    bool ready = false;
    // A viewer that is still starting or has been closed is just released, without being handed a
    // file.
    if (SUCCEEDED(QueryReady(viewer_.Get(), &ready)) && ready && !kml_path_.empty()) {
      // The viewer is given an empty file: the exported data leave its view.
      if (std::FILE* file = std::fopen(kml_path_.c_str(), "r+")) {
        std::fclose(file);
        // The open for update succeeded, so the file exists, and this one cuts it to 0 bytes.
        // Opening with "w" alone would create a file when the export had not saved one yet.
        if (std::FILE* emptied = std::fopen(kml_path_.c_str(), "w")) {
          std::fclose(emptied);
          const std::u16string path = Utf8ToUtf16(kml_path_);
          viewer_->OpenKmlFile(path.c_str(), kSuppressViewerMessages);
        }
      }
    }
    viewer_ = nullptr;
  }
  environment_ = nullptr;
}

// Restarts the wait at each call. Changes at 0, 400 and 800 ms leave one timer, which runs out at
// 2800 ms.
HRESULT TEarthViewCommand::ScheduleRefresh() {
  std::lock_guard<std::mutex> hold(timers_.lock);
  if (timer_id_ != 0) {
    KillTimer(nullptr, timer_id_);
    timers_.commands.erase(timer_id_);
  }
  // Without a window the system picks the timer id, so the map is keyed by the returned value. The
  // timer belongs to the calling thread and needs that thread's message loop.
  timer_id_ = SetTimer(nullptr, 0, kRefreshDelayMs, timer_proc_);
  if (timer_id_ == 0) return E_FAIL;
  timers_.commands[timer_id_] = this;
  return S_OK;
}

// Finds the command by timer id under the lock, then exports outside it. The lock must be free by
// then: a failed export leads to StopView and KillPendingTimer, which take the same non-recursive
// mutex.
void TEarthViewCommand::RunRefreshTimer(TEarthTimerMap& timers, UINT_PTR id) {
  ComPtr<IUnknown> alive;
  TEarthViewCommand* command = nullptr;
  {
    std::lock_guard<std::mutex> hold(timers.lock);
    const auto found = timers.commands.find(id);
    if (found == timers.commands.end()) {
      // A late message of a timer that was replaced or cancelled ends here.
      KillTimer(nullptr, id);
      return;
    }
    command = found->second;
    timers.commands.erase(found);
    if (KillTimer(nullptr, command->timer_id_)) command->timer_id_ = 0;
    // This reference keeps the command alive through the export, after the lock is gone.
    alive = command->GetUnknown();
  }
  if (!command->running_) return;
  command->refreshing_ = true;
  const HRESULT hr = command->RunExport();
  // An export that could not even be handed over gets a box; one that fails later, while it runs,
  // does not.
  if (FAILED(hr)) {
    command->refreshing_ = false;
    command->StopWithBox(hr, true);
  }
}

// Handles posts of the view object that events_ is attached to. In the CAD view, action 12 is in
// the list 12, 19, 20 and restarts the timer; an action outside the list is ignored. The result
// stays S_OK, as a timer failure is dealt with here.
HRESULT TEarthViewCommand::ReceivePostC(const TModifyPost& post) {
  const auto& actions = settings_.post_actions;
  if (!running_ || std::find(actions.begin(), actions.end(), post.GetAction()) == actions.end()) return S_OK;
  const HRESULT hr = ScheduleRefresh();
  if (FAILED(hr)) StopWithBox(hr, true);
  return S_OK;
}

HRESULT TEarthViewCommand::HasAnyEvent(IObjectSetEventsMap* map, const int32_t* codes, uint32_t count) {
  // The map's own answer serves as a first filter; the masks of the single objects below decide.
  // The 1 is a success code to FAILED, so callers must compare with 0.
  if (map == nullptr || map->HasAnyEvent(codes, count) != S_OK) return 1;
  const TEventsMask wanted(codes, count);
  for (map->Reset(); map->IsValid(); map->Next()) {
    const TEventsMask* mask = map->CurrentMask();
    if (mask != nullptr && (*mask & wanted)) return 0;
  }
  return 1;
}

// The first class with a matching event is enough, since one timer serves them all. A class
// without an events map is skipped. A GPS observation with event 16 matches the map view's list,
// while the CAD view does not watch that class.
HRESULT TEarthViewCommand::OnContextClosed(POExecutionContext*) {
  if (!running_ || environment_ == nullptr) return S_OK;
  for (const auto& [clsid, codes] : settings_.watched) {
    ComPtr<IObjectSetEventsMap> map;
    if (FAILED(KVCoGetEventsMap(environment_, clsid, &map))) continue;
    const HRESULT found = HasAnyEvent(map.Get(), codes.data(), static_cast<uint32_t>(codes.size()));
    if (FAILED(found)) return found;
    if (found == 0) {
      const HRESULT hr = ScheduleRefresh();
      return FAILED(hr) ? hr : S_OK;
    }
  }
  return S_OK;
}

void TEarthViewCommand::OnAgentRelease() {
  // The environment closes: its agent let go of this command already.
  if (agent_) agent_ = nullptr;
  StopView();
}

HRESULT TEarthViewCommand::OnSelectionChanged(IPropertyObjectSelectionSource*) {
  if (!running_) return S_OK;
  const HRESULT hr = ScheduleRefresh();
  if (FAILED(hr)) StopWithBox(hr, true);
  return S_OK;
}

// ---- the two commands -----------------------------------------------------------

const TEarthViewSettings& EarthCadViewSettings() {
  // Static because a command keeps a reference to its settings. The values follow the field order
  // of TEarthViewSettings. The show properties 12, 19 and 20 appear twice: once with their option
  // keys and once as post actions, so that changing one also schedules a refresh.
  static const TEarthViewSettings settings{
      kml::strings::kEarthCadViewName,
      kml::strings::kEarthCadViewComment,
      5830,
      12000,
      "CAD.kml",
      CLSID_HostCadView,
      {{12, "Export KML\\CAD\\Show point name"},
       {19, "Export KML\\CAD\\Show point code"},
       {20, "Export KML\\CAD\\Show point height"}},
      {12, 19, 20},
      {{&CLSID_HostPoint, {-3, -2, 1, 99, 21, 22, 49, 5, 8, 11, 19, 20, 64, 76}},
       {&CLSID_HostLine, {-3, -2, 16, 3, 46, 9, 7, 8, 64, 30, 101}},
       {&CLSID_HostSurface, {-3, -2, 16, 11, 2, 91}},
       {&CLSID_HostRoad, {-3, -2, 16, 14, 13, 2, 64, 35, 33, 34, 32, 30}},
       {&CLSID_HostLayer, {16, 3, 9, 11, 8, 7, 15}},
       {&CLSID_HostContourHolder, {-3, -2, 8, 9}}},
      &kml::MakeCadExportSession,
  };
  return settings;
}

const TEarthViewSettings& EarthMapViewSettings() {
  // Watches observations besides points and layers, where the CAD view watches lines, surfaces,
  // roads and contours. A changed point can refresh both views. The six show properties are
  // repeated as post actions here too.
  static const TEarthViewSettings settings{
      kml::strings::kEarthMapViewName,
      kml::strings::kEarthMapViewComment,
      5831,
      13000,
      "MAP.kml",
      CLSID_HostMapView,
      {{12, "Export KML\\MAP\\Show static point name"},
       {19, "Export KML\\CAD\\Show static point code"},
       {20, "Export KML\\CAD\\Show static point height"},
       {22, "Export KML\\CAD\\Show kinematic point name"},
       {29, "Export KML\\CAD\\Show kinematic point code"},
       {30, "Export KML\\CAD\\Show kinematic point height"}},
      {12, 19, 20, 22, 29, 30},
      {{&CLSID_HostPoint, {-3, -2, -4, 1, 99, 49, 5, 8, 11, 19, 20, 76}},
       {&CLSID_HostKinematicObservation, {-3, -2, 16}},
       {&CLSID_HostTsObservation, {-3, -2, -4, 16, 99, 2, 1}},
       {&CLSID_HostTapeObservation, {-3, -2, 16, 2, 20}},
       {&CLSID_HostTapeRefLine, {50}},
       {&CLSID_HostLevelRun, {-3, -2, 2, 16}},
       {&CLSID_HostGpsObservation, {-3, -2, -4, 99, 16, 3, 4, 60}},
       {&CLSID_HostLayer, {16, 3, 9, 11, 8, 7, 15}}},
      &kml::MakeMapExportSession,
  };
  return settings;
}

TEarthCADViewCommand::TEarthCADViewCommand() : TEarthViewCommandOf(EarthCadViewSettings()) {}

TEarthMapViewCommand::TEarthMapViewCommand() : TEarthViewCommandOf(EarthMapViewSettings()) {}
