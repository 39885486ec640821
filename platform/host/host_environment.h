// The host's environments: the framework side (undo manager, agents,
// contexts) plus the services the host hands out through IServiceProvider,
// the log (service and interface IID_OF(ILogStream)), the options store
// (IID_OF(IOptionsStore)), the application's default module set
// (CATID_KorvelDefaultModuleSet, the root's), the selection source
// (IID_OF(IPropertyObjectSelectionSource), also asked for its
// IPropertyObjectSelectionDisp), the object filter of exports given none
// (IID_OF(IObjectFilter)), the user-interface update service
// (IID_OF(IUserInterfaceUpdate), the root's), and the runner of command
// results. The root keeps the current filter.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/service_provider.h"
#include "platform/framework/environment.h"
#include "platform/framework/log_stream.h"
#include "platform/framework/options_store.h"
#include "platform/framework/commands/reg_obj_information.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/property_object.h"
#include "platform/host/session_runner.h"
#include "platform/ui/ui_types.h"

class THostEnvironment;
// The host side of an environment object.
struct IHostEnvironment : IUnknown {
  virtual THostEnvironment* GetHostEnvironment() = 0;
};
KV_DEFINE_IID(IHostEnvironment, "6b1f0a10-51c2-4b7e-9d1a-0c7f4e2a1060");

class THostEnvironment : public TEnvironment, public IServiceProvider, public IHostEnvironment {
 public:
  // Made on the user-interface thread, which runs its sessions.
  THostEnvironment(ILogStream* log, IOptionsStore* options);
  ~THostEnvironment() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectEnvironment, IServiceProvider, IHostEnvironment>(this, iid, ppv);
  }
  THostEnvironment* GetHostEnvironment() override { return this; }
  HRESULT QueryService(REFGUID service, REFIID riid, void** ppv) override;

  // The host side of an environment object, or null.
  static THostEnvironment* From(IUnknown* environment);

  ILogStream* Log() const { return log_.Get(); }
  IOptionsStore* Options() const { return options_.Get(); }
  TSessionRunner& Runner() { return *runner_; }

  // The root environment of an environment, or of an object the host keeps
  // for one (a command, an options object) or one of its environments
  // serves (a job, its options). Add-referenced; null for an object the
  // host cannot place.
  static ComPtr<IUnknown> RootOf(IUnknown* source);

  // The root environment this one belongs to (itself for a root).
  THostEnvironment* Root() { return parent_ ? parent_->GetHostEnvironment()->Root() : this; }
  bool IsRoot() const { return !parent_; }
  // The object of a class kept by this (root) environment, made on first
  // request (CoCreateInstance); a command made here hears of every project
  // environment open below this root.
  HRESULT FindOrMakeObject(REFCLSID clsid, IUnknown** out);
  // Keeps an object of the host's own (a filter of its own, say) as the
  // root's object of that class; E_INVALIDARG when the class has one.
  HRESULT AddHostObject(REFCLSID clsid, IUnknown* object);
  // The class under which the root keeps `object`; S_FALSE when it keeps
  // no such object.
  HRESULT ClassOfObject(IUnknown* object, CLSID* out);
  // Whether this environment serves the object under some class id.
  bool Serves(IUnknown* object) const;
  // The object served for a class id (the project, its options objects),
  // looked up here, then in the parent.
  ComPtr<IPropertyObject> ServedObject(REFCLSID clsid);
  void SetServedObject(REFCLSID clsid, IPropertyObject* object);
  // Makes this a project environment below root and tells root's commands.
  void AttachToRoot(THostEnvironment* root);
  const std::vector<THostEnvironment*>& ProjectEnvironments() const { return projects_; }
  // The job this environment works for (a project environment's project),
  // not add-referenced; null for a root.
  IPropertyObject* Project() const { return project_; }
  void SetProject(IPropertyObject* project);

  // The application's default module set, read when first asked for and
  // kept by the root.
  HRESULT DefaultModuleSet(IRegObjInformation** out);
  // The project's own selection source when it is one, else one the
  // environment keeps over its project (over nothing for a root).
  HRESULT SelectionSource(IPropertyObjectSelectionSource** out);
  // The host's main window: a hidden window of the root, made on first
  // request on the calling (user-interface) thread.
  HWND MainWindow();

  // The current filter (current_filter.h), kept by the root.
  ComPtr<IObjectFilter> CurrentFilter() {
    THostEnvironment* root = Root();
    std::lock_guard lock(root->served_mutex_);
    return root->current_filter_;
  }
  void SetCurrentFilter(IObjectFilter* filter) {
    THostEnvironment* root = Root();
    std::lock_guard lock(root->served_mutex_);
    root->current_filter_ = filter;
  }
  // The object filter served as IID_OF(IObjectFilter): the one set here,
  // else the root's, else one that takes every object.
  ComPtr<IObjectFilter> ServedObjectFilter();
  void SetServedObjectFilter(IObjectFilter* filter) { served_filter_ = filter; }
  // The user-interface update service (user_interface_update.h), the
  // root's, and how often it was asked to update.
  HRESULT UserInterfaceUpdate(IUnknown** out);
  uint32_t UserInterfaceUpdateCount() { return Root()->ui_updates_->load(); }

 private:
  ComPtr<ILogStream> log_;
  ComPtr<IOptionsStore> options_;
  std::unique_ptr<TSessionRunner> runner_;
  ComPtr<IHostEnvironment> parent_;
  std::vector<THostEnvironment*> projects_;  // open project environments of a root; they hold the root
  std::vector<std::pair<CLSID, ComPtr<IUnknown>>> objects_;
  // Report items read the served options and the current filter on their
  // worker threads while the user-interface thread may set them.
  mutable std::mutex served_mutex_;
  std::vector<std::pair<CLSID, ComPtr<IPropertyObject>>> served_;
  IPropertyObject* project_ = nullptr;  // one of the served objects
  ComPtr<IRegObjInformation> default_modules_;
  ComPtr<IPropertyObjectSelectionSource> selection_;
  HWND window_ = nullptr;
  ComPtr<IObjectFilter> current_filter_;
  ComPtr<IObjectFilter> served_filter_;
  std::shared_ptr<std::atomic<uint32_t>> ui_updates_ = std::make_shared<std::atomic<uint32_t>>(0);
  ComPtr<IUnknown> ui_update_;
};

// A new environment over a log and an options store (new empty ones when
// null).
HRESULT KVCoCreateHostEnvironment(ILogStream* log, IOptionsStore* options, IUnknown** out);
// The process's root environment, made on first use (on the user-interface
// thread); add-referenced.
HRESULT KVCoGetRootEnvironment(IUnknown** out);
// The root environment of an environment (the process's root for null).
HRESULT KVCoGetRootEnvironment(IUnknown* environment, IUnknown** out);
// A project environment below root (the process's root when null) serving
// project under its class id: the root's commands are told of it
// (NotifyEnvironment), then its agents get their opening call. It shares
// the root's log and options store and has an undo manager of its own.
HRESULT KVCoCreateProjectEnvironment(IUnknown* root, IPropertyObject* project, IUnknown** out);
// Serves `filter` as the environment's IID_OF(IObjectFilter) (a project
// environment's, or the root's for every project below it that has none of
// its own); null goes back to taking every object. Tests narrow exports so.
HRESULT KVCoSetObjectFilterService(IUnknown* environment, IObjectFilter* filter);
// The environment an environment's views and commands work for: root and
// project environments are their own.
HRESULT KVCoGetGlobalEnvironment(IUnknown* environment, IUnknown** out);

// Hands a session (a command's result) to the host, which runs it in the
// environment's runner with a section "Session" of the log given, else of
// the environment's log. The host never waits for the end here, whatever
// `wait` says; `result` (may be null) is set to null. E_INVALIDARG for an
// environment the host did not make or an object that is no session.
HRESULT KVCoAccomodateCommandResult(IUnknown* environment, IUnknown* session, IUnknown* command, int32_t sub_id,
                                    IUnknown* selection, ILogStream* log, uint32_t flags, bool wait,
                                    IUnknown** result);
