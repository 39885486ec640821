// The Earth view commands: "Google Earth\CAD View" (TEarthCADViewCommand,
// 5830) and "Google Earth\Map View" (TEarthMapViewCommand, 5831) show the
// job's CAD-view or map-view data in the Earth viewer and keep it there:
// every relevant change restarts one 2-second timer, and when it runs out
// the data are exported again and the viewer reloads the file. Running a
// command again turns its view off.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/module/com_object.h"
#include "framework/module/registry_update.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/context_listener.h"
#include "platform/framework/posts.h"
#include "platform/objcore/error_reporter.h"
#include "platform/shell/earth_viewer.h"
#include "platform/ui/ui_types.h"

inline constexpr CLSID CLSID_EarthCADView = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e830");
inline constexpr CLSID CLSID_EarthMapView = MakeGuid("3e8d5a60-7c14-4b29-a3f1-6d20c9b4e831");

// The module's codes of the Earth views.
inline constexpr HRESULT KV_E_EARTH_NOT_INSTALLED = MakeHResult(0x80041101u);
inline constexpr HRESULT KV_E_EARTH_NOT_STARTED = MakeHResult(0x80041102u);

// The texts of the two codes, for the error boxes; one object while the
// module is loaded.
class TEarthErrorReporter : public TErrorReporter {
 public:
  YString GetErrorMessage(HRESULT code) const override;
};

class TEarthViewCommand;

// Pending refresh timers of one command class: timer id to command.
struct TEarthTimerMap {
  std::mutex lock;
  std::map<UINT_PTR, TEarthViewCommand*> commands;
};

// What tells the two commands apart.
struct TEarthViewSettings {
  uint32_t name_string;
  uint32_t comment_string;
  uint16_t command_id;
  uint32_t help_id;
  const char* kml_file_name;
  CLSID view_class;
  // View object properties (read as 8 bits, true when not 0) and the
  // option keys they go to.
  std::vector<std::pair<int32_t, const char*>> show_keys;
  // Post actions of the view object that schedule a refresh.
  std::vector<int32_t> post_actions;
  // Data classes watched when a context closes, each with its event codes;
  // tested in this order.
  std::vector<std::pair<const GUID*, std::vector<int32_t>>> watched;
  // Makes the writer session (no reference held).
  HRESULT (*make_writer)(IUnknown** out);
};

class TEarthViewCommand : public CComObjectRoot,
                          public TPropertyObjectCommand,
                          public IKorvelToolsClassCategory,
                          public IPropertyObjectSelectionSink,
                          public TContextListener,
                          public TPOPostTarget {
 public:
  KV_BEGIN_CATEGORY_MAP(TEarthViewCommand)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelClass)
    KV_IMPLEMENTED_CATEGORY(CATID_KorvelCommand)
  KV_END_CATEGORY_MAP()

  TEarthViewCommand(const TEarthViewSettings& settings, TEarthTimerMap& timers, TIMERPROC timer_proc);
  ~TEarthViewCommand() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  IUnknown* GetUnknown() { return static_cast<IPropertyObjectCommand*>(this); }

  // IKorvelToolsClassCategory
  HRESULT EnumCategories(uint32_t index, CATID* out) override;
  HRESULT IsOfCategory(REFGUID catid) override;

  // The end of an export's Earth session: S_OK opens the file the export
  // saved; a failure turns the view off (with an error box unless a timer
  // started the export). Nothing happens for an export of an earlier view.
  void OnEarthSessionEnd(HRESULT code, uint32_t generation);

  // What tests look at.
  bool IsRunning() const { return running_; }
  const std::string& TempFolder() const { return temp_folder_; }
  const std::string& KmlPath() const { return kml_path_; }
  UINT_PTR PendingTimer() const { return timer_id_; }

  // Selection sink: only a finished change matters.
  HRESULT OnSelectionTargetChange(IPropertyObjectSelectionSource*) override { return E_NOTIMPL; }
  HRESULT OnObjectFilterChange(IPropertyObjectSelectionSource*) override { return E_NOTIMPL; }
  HRESULT OnSourceClose(IPropertyObjectSelectionSource*) override { return E_NOTIMPL; }
  HRESULT OnSelectionChanging(IPropertyObjectSelectionSource*) override { return S_OK; }
  HRESULT OnSelectionChanged(IPropertyObjectSelectionSource* source) override;

  // Context listener.
  HRESULT OnContextClosed(POExecutionContext* ctx) override;
  void OnAgentRelease() override;
  // Post target.
  HRESULT ReceivePostC(const TModifyPost& post) override;
  IUnknown* GetPostTargetUnknown() override { return GetUnknown(); }

  // 0 when some object of the map has one of the codes, 1 when none has or
  // there is no map.
  static HRESULT HasAnyEvent(IObjectSetEventsMap* map, const int32_t* codes, uint32_t count);

 protected:
  HRESULT can_execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t* state_flags,
                      IUnknown* environment) override;
  HRESULT execute(IPropertyObjectSet* selection, int32_t sub_id, uint32_t flags, IUnknown* environment,
                  IUnknown* parameters, IPropStorage* storage, IUnknown** result) override;

  // The timer procedure of a command class hands its id here.
  static void RunRefreshTimer(TEarthTimerMap& timers, UINT_PTR id);

 private:
  HRESULT CreateTempFolder();
  void StopView();
  HRESULT RunExport();
  HRESULT ScheduleRefresh();
  void KillPendingTimer();
  void StopWithBox(HRESULT code, bool box);

  const TEarthViewSettings& settings_;
  TEarthTimerMap& timers_;
  TIMERPROC timer_proc_;
  bool running_ = false;
  IUnknown* environment_ = nullptr;  // not counted: the host keeps it while the view runs
  ComPtr<IApplicationGE> viewer_;
  ComPtr<IEnvironmentAgentImpl> agent_;
  ComPtr<IPropertyObjectSelectionDisp> selection_;
  std::string temp_folder_;
  std::string kml_path_;
  UINT_PTR timer_id_ = 0;
  TPropertyObjectEventsImpl events_{this};
  ComPtr<IPropertyObject> view_object_;
  bool refreshing_ = false;
  // Each view (execute that turns it on) has its own number, so that an
  // export of an earlier view never reaches this one.
  uint32_t generation_ = 0;
};

// A command class with its own timer map, lock and timer procedure.
template <class Self>
class TEarthViewCommandOf : public TEarthViewCommand {
 public:
  static TEarthTimerMap& Timers() {
    static TEarthTimerMap timers;
    return timers;
  }

 protected:
  explicit TEarthViewCommandOf(const TEarthViewSettings& settings)
      : TEarthViewCommand(settings, Timers(), &RefreshTimerProc) {}

 private:
  static void RefreshTimerProc(HWND, UINT, UINT_PTR id, DWORD) { RunRefreshTimer(Timers(), id); }
};

class TEarthCADViewCommand : public TEarthViewCommandOf<TEarthCADViewCommand>,
                             public CComCoClass<TEarthCADViewCommand> {
 public:
  TEarthCADViewCommand();
  KV_DECLARE_REGISTRY_RESOURCEID(5830)
};

class TEarthMapViewCommand : public TEarthViewCommandOf<TEarthMapViewCommand>,
                             public CComCoClass<TEarthMapViewCommand> {
 public:
  TEarthMapViewCommand();
  KV_DECLARE_REGISTRY_RESOURCEID(5831)
};

const TEarthViewSettings& EarthCadViewSettings();
const TEarthViewSettings& EarthMapViewSettings();
