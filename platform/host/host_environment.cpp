/*
 * Implements the host environment: a root, and project environments attached beneath it. The root
 * keeps the objects made by class id, the main window and the default module set, and project
 * environments pass requests for these up to it. Served objects and selection sources belong to
 * each environment, with served lookups climbing to the parent on a miss. A process-wide list of
 * live environments lets an object be traced to the one that serves it, which is how the resolvers
 * installed by KVCoCreateHostEnvironment answer. Where the list's lock and an environment's served
 * lock are both needed, the list's is taken first.
 */
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"

#include "platform/framework/object_environment.h"
#include "platform/ui/screen.h"
#include "platform/host/options_objects.h"

#include "platform/host/objects/host_factory.h"

#include "platform/com/loader.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/undo.h"
#include "platform/host/current_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/module_set.h"
#include "platform/host/user_interface_update.h"
#include "platform/host/views/view_site.h"
#include "platform/objcore/app_folders.h"
#include "platform/ui/window.h"

#include <atomic>
#include <mutex>

namespace {

// Every host environment alive, oldest first, so that an object can be
// traced to the root it belongs to.
std::mutex g_environments_mutex;
// Callers hold g_environments_mutex while they use the list. Its entries are plain pointers, added
// by the constructor and removed by the destructor.
std::vector<THostEnvironment*>& LiveEnvironments() {
  // Never destroyed: environments that statics hold (a property class's
  // cached root) go at exit after any static of this file would.
  static auto* environments = new std::vector<THostEnvironment*>();
  return *environments;
}

// COM promises a stable pointer only for IUnknown got through QueryInterface; other interface
// pointers to one object may differ. Identities are therefore what the searches here compare. Null
// gives null.
ComPtr<IUnknown> IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object != nullptr) object->QueryInterface(IID_IUnknown, identity.AsVoidOut());
  return identity;
}

// The process's root environment once it is made (never made here: the
// settings of an object may be read on a worker thread).
std::atomic<IUnknown*> g_process_root{nullptr};

// A property object's settings are its root environment's; an object no
// environment serves (one made for a run or a test) has the host's, those
// of the process's root environment.
ComPtr<IOptionsStore> RootOptionsStore(IUnknown* source) {
  // `root` keeps the environment alive while its host pointer is used. Before the process's root
  // is made, an object that nobody serves gets a null store.
  ComPtr<IUnknown> root = THostEnvironment::RootOf(source);
  THostEnvironment* host = THostEnvironment::From(root ? root.Get() : g_process_root.load());
  return ComPtr<IOptionsStore>(host != nullptr ? host->Options() : nullptr);
}

// The selection source of an environment whose job keeps none of its own.
class THostSelectionSource : public TComObjectRoot, public TKorvelToolsFileSelectionSource {
 public:
  virtual ~THostSelectionSource() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectSelectionSource, IPropertyObjectSelectionDisp>(this, iid, ppv);
  }
};

// The object filter of an environment nobody gave one: every object
// takes part.
class TAcceptAllFilter : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~TAcceptAllFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject*) override { return kFilterAccepts; }
};

}  // namespace

THostEnvironment::THostEnvironment(ILogStream* log, IOptionsStore* options)
    : TEnvironment(true), log_(log), options_(options), runner_(std::make_unique<TSessionRunner>()) {
  // Made only when the caller gives none. KVCoCreateProjectEnvironment passes the root's log and
  // store, so a project shares both with its root.
  if (!log_) KVCoCreateLog("Host", &log_);
  if (!options_) KVCoCreateOptionsStore(&options_);
  std::lock_guard lock(g_environments_mutex);
  LiveEnvironments().push_back(this);
}

THostEnvironment::~THostEnvironment() {
  {
    // Leaves the list first, so that no search finds an environment that is going. The block ends
    // the lock before the rest of the teardown runs.
    std::lock_guard lock(g_environments_mutex);
    std::erase(LiveEnvironments(), this);
  }
  // DefaultModuleSet hands out references, so the set can outlive this root and must not go on
  // pointing to it.
  if (auto* modules = static_cast<TRegObjInformation*>(default_modules_.Get())) modules->SetRoot(nullptr);
  if (window_ != nullptr) DestroyWindow(window_);
  // The root lists its projects as plain pointers, so this one has to take itself out. The
  // reference in `parent_` guarantees that the root is still there to be changed.
  if (parent_) {
    auto& siblings = parent_->GetHostEnvironment()->projects_;
    std::erase(siblings, this);
  }
}

HRESULT THostEnvironment::QueryService(REFGUID service, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A log, store or undo manager that is missing does not end the request: it falls through to the
  // lookup of served objects at the end.
  if (service == IID_OF(ILogStream) && log_) return log_->QueryInterface(riid, ppv);
  if (service == IID_OF(IOptionsStore) && options_) return options_->QueryInterface(riid, ppv);
  if (service == IID_OF(IOleUndoManager) && GetUndoManager() != nullptr)
    return GetUndoManager()->QueryInterface(riid, ppv);
  if (service == CATID_KorvelOptions) {
    ComPtr<IPropertyObjectSet> options;
    HRESULT hr = KVCoGetOptionsObjects(static_cast<IServiceProvider*>(this), &options);
    return FAILED(hr) ? hr : options->QueryInterface(riid, ppv);
  }
  if (service == CATID_KorvelDefaultModuleSet) {
    ComPtr<IRegObjInformation> modules;
    HRESULT hr = DefaultModuleSet(&modules);
    return FAILED(hr) ? hr : modules->QueryInterface(riid, ppv);
  }
  if (service == IID_OF(IPropertyObjectSelectionSource)) {
    ComPtr<IPropertyObjectSelectionSource> source;
    HRESULT hr = SelectionSource(&source);
    return FAILED(hr) ? hr : source->QueryInterface(riid, ppv);
  }
  if (service == IID_OF(IObjectFilter)) {
    ComPtr<IObjectFilter> filter = ServedObjectFilter();
    // ServedObjectFilter gives null only when the accept-all filter could not be created, hence
    // the out-of-memory answer.
    return filter ? filter->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
  }
  if (service == IID_OF(IUserInterfaceUpdate)) {
    ComPtr<IUnknown> update;
    HRESULT hr = UserInterfaceUpdate(&update);
    return FAILED(hr) ? hr : update->QueryInterface(riid, ppv);
  }
  if (service == IID_OF(IPropertyObjectViewSite) || service == IID_OF(IFrameworkViewRegistrator))
    return kv::views::GetViewSite(riid, ppv);
  // Any other id is taken as the class id of a served object, here or in the parent. Nothing is
  // made: an options class that KVCoGetProjectOptions has not yet made gives E_NOINTERFACE.
  if (ComPtr<IPropertyObject> served = ServedObject(service)) return served->QueryInterface(riid, ppv);
  return E_NOINTERFACE;
}

namespace {

// The headless host has no menus or bars to rebuild: an update is counted.
class THostUserInterfaceUpdate : public TComObjectRoot, public IUserInterfaceUpdate {
 public:
  // The counter is shared with the environment, so an update object that a caller still holds
  // after the environment is gone has something valid to count in.
  explicit THostUserInterfaceUpdate(std::shared_ptr<std::atomic<uint32_t>> count) : count_(std::move(count)) {}
  virtual ~THostUserInterfaceUpdate() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IUserInterfaceUpdate>(this, iid, ppv);
  }
  HRESULT UpdateUserInterface() override {
    ++*count_;
    return S_OK;
  }

 private:
  std::shared_ptr<std::atomic<uint32_t>> count_;
};

}  // namespace

HRESULT THostEnvironment::UserInterfaceUpdate(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsRoot()) return Root()->UserInterfaceUpdate(out);
  if (!ui_update_) {
    TComObject<THostUserInterfaceUpdate>* made = nullptr;
    HRESULT hr = TComObject<THostUserInterfaceUpdate>::Create(&made, ui_updates_);
    if (FAILED(hr)) return hr;
    // Create hands over the first reference, so it is adopted rather than added to. The AddRef
    // below is for the caller.
    ui_update_ = ComPtr<IUnknown>::Adopt(static_cast<IUserInterfaceUpdate*>(made));
  }
  *out = ui_update_.Get();
  (*out)->AddRef();
  return S_OK;
}

ComPtr<IObjectFilter> KVCoGetCurrentFilter(IUnknown* environment) {
  THostEnvironment* host = THostEnvironment::From(environment);
  return host != nullptr ? host->CurrentFilter() : ComPtr<IObjectFilter>();
}

// The environment's own filter wins, then the root's, then one that accepts everything. The last
// is not stored: each request gets a new one, and a filter set on the root later takes effect for
// its projects at the next request.
ComPtr<IObjectFilter> THostEnvironment::ServedObjectFilter() {
  if (served_filter_) return served_filter_;
  if (!IsRoot()) return Root()->ServedObjectFilter();
  TComObject<TAcceptAllFilter>* all = nullptr;
  if (FAILED(TComObject<TAcceptAllFilter>::Create(&all))) return nullptr;
  return ComPtr<IObjectFilter>::Adopt(all);
}

HRESULT KVCoSetObjectFilterService(IUnknown* environment, IObjectFilter* filter) {
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  host->SetServedObjectFilter(filter);
  return S_OK;
}

HRESULT KVCoSetCurrentFilter(IUnknown* environment, IObjectFilter* filter) {
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  host->SetCurrentFilter(filter);
  return S_OK;
}

uint32_t KVCoUserInterfaceUpdateCount(IUnknown* environment) {
  THostEnvironment* host = THostEnvironment::From(environment);
  return host != nullptr ? host->UserInterfaceUpdateCount() : 0;
}

// Accepts any interface pointer of a host environment and gives null for everything else. The
// reference taken by the query is released on return, so the result is borrowed and valid only
// while the caller keeps the environment alive.
THostEnvironment* THostEnvironment::From(IUnknown* environment) {
  if (environment == nullptr) return nullptr;
  ComPtr<IHostEnvironment> host;
  if (FAILED(environment->QueryInterface(IID_OF(IHostEnvironment), host.AsVoidOut())) || !host) return nullptr;
  return host->GetHostEnvironment();
}

HRESULT THostEnvironment::FindOrMakeObject(REFCLSID clsid, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsRoot()) return Root()->FindOrMakeObject(clsid, out);
  for (const auto& [id, object] : objects_) {
    if (id != clsid) continue;
    *out = object.Get();
    (*out)->AddRef();
    return S_OK;
  }
  ComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.AsVoidOut());
  if (FAILED(hr)) return hr;
  if (!object) return E_UNEXPECTED;
  // AddHostObject refuses a class id that is already kept, as it would be if creating the object
  // had itself led to one being added. The new object is then released and the call fails.
  hr = AddHostObject(clsid, object.Get());
  if (FAILED(hr)) return hr;
  *out = object.Detach();
  return S_OK;
}

HRESULT THostEnvironment::AddHostObject(REFCLSID clsid, IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  if (!IsRoot()) return Root()->AddHostObject(clsid, object);
  for (const auto& entry : objects_)
    if (entry.first == clsid) return E_INVALIDARG;
  // Kept before it is notified, so that a command looking up its own class during
  // NotifyEnvironment finds this object instead of making a second one.
  objects_.emplace_back(clsid, ComPtr<IUnknown>(object));
  // A command kept now still hears of the project environments open already.
  if (auto command = ComPtr<IUnknown>(object).As<IPropertyObjectCommand>()) {
    // A copy, because a notified command may open or close project environments and so change
    // `projects_` during the loop.
    const std::vector<THostEnvironment*> open = projects_;
    for (THostEnvironment* project : open)
      command->NotifyEnvironment(static_cast<IPropertyObjectEnvironment*>(project), 0);
  }
  return S_OK;
}

HRESULT THostEnvironment::ClassOfObject(IUnknown* object, CLSID* out) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  if (!IsRoot()) return Root()->ClassOfObject(object, out);
  ComPtr<IUnknown> identity;
  object->QueryInterface(IID_IUnknown, identity.AsVoidOut());
  for (const auto& [id, kept] : objects_) {
    ComPtr<IUnknown> kept_identity;
    kept->QueryInterface(IID_IUnknown, kept_identity.AsVoidOut());
    if (kept_identity && kept_identity.Get() == identity.Get()) {
      *out = id;
      return S_OK;
    }
  }
  // A success code, and `out` is left as it was: callers must test for S_OK, as RootOf does.
  return S_FALSE;
}

// Looks only at this environment's own entries, not the parent's, so a search can tell which
// environment serves an object. A null identity is ruled out first, since it would match a null
// entry.
bool THostEnvironment::Serves(IUnknown* object) const {
  const ComPtr<IUnknown> identity = IdentityOf(object);
  std::lock_guard lock(served_mutex_);
  for (const auto& entry : served_)
    if (identity && IdentityOf(entry.second.Get()).Get() == identity.Get()) return true;
  return false;
}

ComPtr<IUnknown> THostEnvironment::RootOf(IUnknown* source) {
  // An environment answers for itself without a search. Only other objects need the list and its
  // lock.
  if (THostEnvironment* host = From(source))
    return ComPtr<IUnknown>(static_cast<IPropertyObjectEnvironment*>(host->Root()));
  std::lock_guard lock(g_environments_mutex);
  const std::vector<THostEnvironment*>& live = LiveEnvironments();
  if (source != nullptr) {
    for (THostEnvironment* env : live) {
      CLSID clsid{};
      // Served objects are checked in each environment, kept objects only in roots, because
      // ClassOfObject on a project would search its root once more. The reference is taken while
      // the list is locked. If several environments match, the oldest answers.
      if (env->Serves(source) || (env->IsRoot() && env->ClassOfObject(source, &clsid) == S_OK))
        return ComPtr<IUnknown>(static_cast<IPropertyObjectEnvironment*>(env->Root()));
    }
  }
  return {};
}

// A null project, or one that cannot tell its class, leaves the environment unchanged. Otherwise
// the project is served under its own class id, so QueryService and KVCoGetProjectOptions find it
// like any options object.
void THostEnvironment::SetProject(IPropertyObject* project) {
  CLSID clsid{};
  if (project == nullptr || FAILED(project->get_CLSID(&clsid))) return;
  SetServedObject(clsid, project);
  // Modules ask for "the file" of their environment by the host's file
  // class id; the project is that file.
  if (clsid != CLSID_HostFileObject && project->is_GUID(CLSID_HostFileObject) == S_OK)
    SetServedObject(CLSID_HostFileObject, project);
  project_ = project;
}

HRESULT THostEnvironment::DefaultModuleSet(IRegObjInformation** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsRoot()) return Root()->DefaultModuleSet(out);
  if (!default_modules_) {
    // The set is given this root to work with; the destructor takes it back with SetRoot(nullptr).
    HRESULT hr = kv::CreateDefaultModuleSet(this, &default_modules_);
    if (FAILED(hr)) return hr;
  }
  *out = default_modules_.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT THostEnvironment::SelectionSource(IPropertyObjectSelectionSource** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A project with a selection of its own answers directly, and the query has already added the
  // caller's reference.
  if (project_ != nullptr &&
      SUCCEEDED(project_->QueryInterface(IID_OF(IPropertyObjectSelectionSource), reinterpret_cast<void**>(out))) &&
      *out != nullptr)
    return S_OK;
  // Kept per environment and not passed up to the root, so that each project without a selection
  // of its own still has a separate one.
  if (!selection_) {
    TComObject<THostSelectionSource>* source = nullptr;
    HRESULT hr = TComObject<THostSelectionSource>::Create(&source);
    if (FAILED(hr)) return hr;
    // The source is tied to the project known at the first request, possibly none. A project set
    // later is not passed on, so SetProject belongs before any request for the selection.
    source->InitFile(project_);
    selection_ = ComPtr<IPropertyObjectSelectionSource>::Adopt(source);
  }
  *out = selection_.Get();
  (*out)->AddRef();
  return S_OK;
}

HWND THostEnvironment::MainWindow() {
  if (!IsRoot()) return Root()->MainWindow();
  // The handle is checked as well, since the window may have been destroyed from outside; a new
  // one is then made.
  if (window_ == nullptr || !IsWindow(window_)) {
    // The host's window fills the screen's work area, as a maximised
    // application does: dialogs centred on it are centred on the screen.
    CRect work_area;
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &work_area, 0)) work_area = CRect();
    window_ = CreateWindow("KorvelToolsHost", GetAppName().c_str(), 0, work_area, nullptr, 0, &DefWindowProc);
  }
  return window_;
}

// An entry here hides the parent's: a project's own options win over the root's of the same class.
// The lock is released before climbing, and the parent's lookup takes the parent's own lock.
ComPtr<IPropertyObject> THostEnvironment::ServedObject(REFCLSID clsid) {
  {
    std::lock_guard lock(served_mutex_);
    for (const auto& [id, object] : served_)
      if (id == clsid) return object;
  }
  return parent_ ? parent_->GetHostEnvironment()->ServedObject(clsid) : nullptr;
}

// One entry per class id: a second call replaces the object and drops the old reference. Setting
// null keeps the entry, so the class then answers null here without the parent being asked.
void THostEnvironment::SetServedObject(REFCLSID clsid, IPropertyObject* object) {
  std::lock_guard lock(served_mutex_);
  for (auto& [id, kept] : served_) {
    if (id != clsid) continue;
    kept = object;
    return;
  }
  served_.emplace_back(clsid, object);
}

void THostEnvironment::AttachToRoot(THostEnvironment* root) {
  // The project holds a reference to its root, while the root lists the project by plain pointer;
  // references both ways would keep the two alive for good.
  parent_ = static_cast<IHostEnvironment*>(root);
  // Listed before the commands are told. If one of them makes a further command while being
  // notified, AddHostObject finds this environment in `projects_` and tells the new command, which
  // the loop below would miss because it walks a copy.
  root->projects_.push_back(this);
  // Commands first: they register the agents that the opening call reaches.
  const auto objects = root->objects_;
  for (const auto& entry : objects)
    if (auto command = entry.second.As<IPropertyObjectCommand>())
      command->NotifyEnvironment(static_cast<IPropertyObjectEnvironment*>(this), 0);
  NotifyOpen();
}

namespace {

// The environment that serves `object` (IObjectEnvironment): a project's
// environment before the root, since a project's options are its own.
ComPtr<IUnknown> ServingEnvironment(IUnknown* object) {
  std::lock_guard lock(g_environments_mutex);
  THostEnvironment* serving_root = nullptr;
  for (THostEnvironment* env : LiveEnvironments()) {
    if (!env->Serves(object)) continue;
    // A project ends the search at once, while a root is only remembered. With the list root,
    // project and an object served by both, the root is noted first and the project is the answer.
    if (!env->IsRoot()) return ComPtr<IUnknown>(static_cast<IPropertyObjectEnvironment*>(env));
    if (serving_root == nullptr) serving_root = env;
  }
  return serving_root != nullptr ? ComPtr<IUnknown>(static_cast<IPropertyObjectEnvironment*>(serving_root))
                                 : ComPtr<IUnknown>();
}

}  // namespace

HRESULT KVCoCreateHostEnvironment(ILogStream* log, IOptionsStore* options, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The resolvers are process-wide and set again for each environment, always to the same
  // functions, so it does not matter which environment comes first.
  kv::InstallHostClassResolver();
  KVSetOptionsStoreResolver(&RootOptionsStore);
  KVSetObjectEnvironmentResolver(&ServingEnvironment);
  RegisterHostObjectModel();
  TComObject<THostEnvironment>* env = nullptr;
  HRESULT hr = TComObject<THostEnvironment>::Create(&env, log, options);
  if (env != nullptr) *out = static_cast<IPropertyObjectEnvironment*>(env);
  return hr;
}

HRESULT KVCoGetRootEnvironment(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  // Made and used on the user-interface thread only; kept for the process.
  static IUnknown* root = [] {
    IUnknown* env = nullptr;
    KVCoCreateHostEnvironment(nullptr, nullptr, &env);
    // Published for RootOptionsStore, which can then read it from any thread without causing the
    // root to be made.
    g_process_root = env;
    return env;
  }();
  *out = root;
  // A failed creation is remembered too: the static stays null and each later call fails the same
  // way. On success the static keeps its own reference, and each caller gets another.
  if (root == nullptr) return E_OUTOFMEMORY;
  root->AddRef();
  return S_OK;
}

HRESULT KVCoGetRootEnvironment(IUnknown* environment, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Null stands for the process's root, made now if need be. A project environment leads to its
  // own root.
  if (environment == nullptr) return KVCoGetRootEnvironment(out);
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  *out = static_cast<IPropertyObjectEnvironment*>(host->Root());
  (*out)->AddRef();
  return S_OK;
}

HRESULT KVCoCreateProjectEnvironment(IUnknown* root, IPropertyObject* project, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> root_env;
  HRESULT hr = KVCoGetRootEnvironment(root, &root_env);
  if (FAILED(hr)) return hr;
  THostEnvironment* root_host = THostEnvironment::From(root_env.Get())->Root();
  ComPtr<IUnknown> env;
  hr = KVCoCreateHostEnvironment(root_host->Log(), root_host->Options(), &env);
  if (FAILED(hr)) return hr;
  THostEnvironment* host = THostEnvironment::From(env.Get());
  // The project must be set before attaching, because AttachToRoot notifies the commands and then
  // calls NotifyOpen, and whatever they reach may ask this environment for its project.
  host->SetProject(project);
  host->AttachToRoot(root_host);
  *out = env.Detach();
  return S_OK;
}

HRESULT KVCoGetGlobalEnvironment(IUnknown* environment, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  THostEnvironment* host = THostEnvironment::From(environment);
  // The answer is the host environment itself: for a project environment that is the project's,
  // not its root's.
  if (host == nullptr) return E_INVALIDARG;
  *out = static_cast<IPropertyObjectEnvironment*>(host);
  (*out)->AddRef();
  return S_OK;
}

HRESULT KVCoAccomodateCommandResult(IUnknown* environment, IUnknown* session, IUnknown*, int32_t, IUnknown*,
                                    ILogStream* log, uint32_t, bool, IUnknown** result) {
  if (result != nullptr) *result = nullptr;
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr || session == nullptr) return E_INVALIDARG;
  ComPtr<IEngineSession> engine_session;
  if (FAILED(session->QueryInterface(IID_OF(IEngineSession), engine_session.AsVoidOut())) || !engine_session)
    return E_INVALIDARG;
  // The caller's log goes before the host's. The session is only handed to the runner, without an
  // end callback, and `result` stays null.
  return host->Runner().Run(engine_session.Get(), environment, log ? log : host->Log(), "Session");
}
