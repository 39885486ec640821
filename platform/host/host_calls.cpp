/*
 * Turns class ids into class objects, new objects, shared objects and running commands. Class
 * objects come from the framework's factory table or the registry and loader, while calls that
 * want one shared object per class ask the host behind the given environment. Project options are
 * found or made under one lock and kept by the environment that was asked. Command execution finds
 * the command object and runs it; when the caller takes no result, it shows a resulting view or
 * hands a resulting session to the environment's runner. Deletion takes two forms: a set deleted
 * in one execution context, and an object taken down with what it owns.
 */
#include "platform/host/host_calls.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/com/categories.h"
#include "platform/com/class_factory.h"
#include "platform/com/loader.h"
#include "platform/framework/execution_context.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/unit_options_units.h"
#include "platform/framework/map_factory.h"
#include "platform/framework/map_object.h"
#include "platform/framework/commands/selection_source.h"
#include "platform/framework/flat_map.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/host/host_environment.h"
#include "platform/host/tables/host_command_categories.h"
#include "platform/host/views/view_site.h"
#include "platform/ui/dispatcher.h"

namespace {

// The job options' link to the project they follow.
constexpr int32_t kJobOptionsProject = 60;

// Walks a fixed list that it holds references to, so later changes to the host's objects do not
// reach it. The pointers it hands out are borrowed and not add-referenced: a caller that keeps one
// beyond the iterator's deletion must add its own reference.
class TUnknownListIterator final : public IUnknownIterator {
 public:
  explicit TUnknownListIterator(std::vector<ComPtr<IUnknown>> items) : items_(std::move(items)) {}
  bool valid() const override { return pos_ < items_.size(); }
  IUnknown* current() const override { return valid() ? items_[pos_].Get() : nullptr; }
  // Answers the element before the step. On a list of two, successive calls give the first, the
  // second, then null, and the position stays at 2 from then on.
  IUnknown* operator++(int) override {
    IUnknown* was = current();
    if (valid()) ++pos_;
    return was;
  }
  IUnknown* operator++() override {
    if (valid()) ++pos_;
    return current();
  }
  void reset() override { pos_ = 0; }
  IUnknownIterator* clone() const override {
    // The copy takes its own references and starts at the same position; after that the two move
    // independently.
    auto* copy = new TUnknownListIterator(items_);
    copy->pos_ = pos_;
    return copy;
  }

 private:
  std::vector<ComPtr<IUnknown>> items_;
  size_t pos_ = 0;
};

// The loader is asked for the factory interface directly, so a module class whose class object
// lacks it fails here.
HRESULT ResolveThroughLoader(REFCLSID clsid, IPropertyObjectFactory** out) {
  return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_OF(IPropertyObjectFactory),
                          reinterpret_cast<void**>(out));
}

// Only a null environment falls back to the process's root; one that is not a host environment
// gives null. `keep` holds the root's reference, so it must live as long as the returned pointer
// is used.
THostEnvironment* HostOrRoot(IUnknown* environment, ComPtr<IUnknown>& keep) {
  if (environment != nullptr) return THostEnvironment::From(environment);
  if (FAILED(KVCoGetRootEnvironment(&keep))) return nullptr;
  return THostEnvironment::From(keep.Get());
}

}  // namespace

namespace kv {
void InstallHostClassResolver() {
  // The initialiser of a function-local static runs once, even with several threads calling, so
  // the flag serves only to run the lambda once.
  static const bool installed = [] {
    KVSetClassObjectResolver(&ResolveThroughLoader);
    return true;
  }();
  (void)installed;
}
}  // namespace kv

HRESULT KVCoGetClassObject(REFCLSID clsid, IPropertyObjectFactory** out, IUnknown*) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Installed here as well, so that a lookup made before the first host environment exists can
  // still reach module classes.
  kv::InstallHostClassResolver();
  return KVGetPropertyObjectFactory(clsid, out);
}

HRESULT KVGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IPropertyObjectFactory* factory = KVFindPropertyObjectFactory(clsid)) return factory->QueryInterface(riid, out);
  return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, riid, out);
}

HRESULT KVCoGetNewObj(REFCLSID clsid, IUnknown* environment, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObjectFactory> factory;
  HRESULT hr = KVCoGetClassObject(clsid, &factory, environment);
  if (FAILED(hr)) return hr;
  // A success that brings no factory is turned into a failure, so KVCreatePropertyObject does not
  // get a null one.
  if (!factory) return REGDB_E_CLASSNOTREG;
  return KVCreatePropertyObject(factory.Get(), nullptr, out);
}

HRESULT KVCoGetClassCollection(REFCLSID clsid, IUnknown* environment, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectFactory> factory;
  KVCoGetClassObject(clsid, &factory, environment);  // a class no factory serves has a collection too
  return KVCoGetClassCollection(clsid, out);
}

HRESULT KVCoEnumObjectsOfCAT(IUnknown* environment, REFGUID catid, bool, IUnknownIterator** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> keep;
  THostEnvironment* host = HostOrRoot(environment, keep);
  if (host == nullptr) return E_INVALIDARG;
  // A class listed in both sources is taken once, at its first place: registered A, B and host
  // classes B, C give A, B, C, and the objects are made in that order.
  std::vector<CLSID> classes;
  HRESULT hr = kv::ClassesOfCategory(catid, &classes);
  if (FAILED(hr)) return hr;
  // The host's own classes of the category follow the registered ones.
  for (const CLSID& clsid : kv::tables::HostClassesOfCategory(catid))
    if (std::find(classes.begin(), classes.end(), clsid) == classes.end()) classes.push_back(clsid);
  std::vector<ComPtr<IUnknown>> objects;
  for (const CLSID& clsid : classes) {
    ComPtr<IUnknown> object;
    if (SUCCEEDED(host->FindOrMakeObject(clsid, &object)) && object) objects.push_back(object);
  }
  *out = new TUnknownListIterator(std::move(objects));
  return S_OK;
}

namespace {
// Adds each member before the members it owns: for an owner of A and B, where A owns A1, the list
// is A, A1, B. The references taken keep the objects alive while the destruction pass works from
// the list. A member set that cannot be read ends only that branch.
void CollectOwned(IPropertyObject* owner, std::vector<ComPtr<IPropertyObject>>& out) {
  ComPtr<IPropertyObjectSet> members;
  if (FAILED(owner->get_Members(kPropOwner, nullptr, &members)) || !members) return;
  for (uint32_t i = 0; i < members->count(); ++i) {
    ComPtr<IPropertyObject> member;
    if (FAILED(members->get_at(i, &member)) || !member) continue;
    out.push_back(member);
    CollectOwned(member.Get(), out);
  }
}

// The objects of `object`'s selection (when it is a selection source), in
// the order they were selected.
std::vector<IPropertyObject*> SelectedInOrder(IPropertyObject* object) {
  std::vector<IPropertyObject*> selected;
  ComPtr<IPropertyObjectSelectionSource> source = ComPtr<IPropertyObject>(object).As<IPropertyObjectSelectionSource>();
  ComPtr<IPropertyObjectSet> selection;
  if (!source || FAILED(source->GetSelection(&selection)) || !selection) return selected;
  // Members can be read directly only from the framework's own set class. For another set the
  // answer is empty, and the caller falls back to plain reverse order.
  TObjectSetImpl* set = TObjectSetImpl::From(selection.Get());
  if (set != nullptr) selected = set->Members();
  return selected;
}

// With A, A1, B, C owned and B then A selected, the order is A, B, C, A1: the selection backwards,
// then what is left of the owned list backwards.
void DestroyOwnedAfterSelection(IPropertyObject* object, std::vector<ComPtr<IPropertyObject>>& owned) {
  TFlatMap<IPropertyObject*, bool> destroyed;  // true once destroyed
  destroyed.Reserve(owned.size());
  for (const auto& member : owned) destroyed.Put(member.Get(), false);
  // The selected ones first, last selected first, then the rest last first:
  // each leaves the job's selection and its owner's set from their ends,
  // where a set finds and drops a member at once. In any other order, a job
  // of a hundred thousand selected members would have its selection searched
  // and shifted for each.
  const std::vector<IPropertyObject*> selected = SelectedInOrder(object);
  for (auto member = selected.rbegin(); member != selected.rend(); ++member) {
    const bool* state = destroyed.Find(*member);
    // No entry means the selected object is not among the owned ones. It is left alone and its
    // pointer is not followed, since only the objects in `owned` are known to be held. A true
    // entry skips one destroyed already.
    if (state == nullptr || *state) continue;
    destroyed.Put(*member, true);
    (*member)->DestroyObject(0, nullptr);  // held by `owned`
  }
  for (auto member = owned.rbegin(); member != owned.rend(); ++member) {
    const bool* state = destroyed.Find(member->Get());
    // Those that went with the selection are skipped here, so that none is destroyed twice.
    if (state != nullptr && *state) continue;
    destroyed.Put(member->Get(), true);
    (*member)->DestroyObject(0, nullptr);
  }
}
}  // namespace

void DestroyWithOwned(IPropertyObject* object) {
  if (object == nullptr) return;
  // Gathered first: destroying a member changes the sets being walked.
  std::vector<ComPtr<IPropertyObject>> owned;
  CollectOwned(object, owned);
  // The owner goes last, while its member sets are still there for the members to leave. Results
  // are ignored, so one member that fails does not stop the others, and no execution context is
  // passed.
  DestroyOwnedAfterSelection(object, owned);
  object->DestroyObject(0, nullptr);
}

HRESULT KVCoFindObject(IUnknown* environment, REFCLSID clsid, IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> keep;
  THostEnvironment* host = HostOrRoot(environment, keep);
  if (host == nullptr) return E_INVALIDARG;
  if (clsid == CLSID_HostCadView || clsid == CLSID_HostMapView) {
    THostEnvironment* root = host->Root();
    ComPtr<IPropertyObject> settings;
    // The root is asked even when a project environment was given, so that projects under one root
    // share the settings. The cast names the interface through which the host is passed as an
    // IUnknown.
    HRESULT hr = KVCoGetProjectOptions(static_cast<IServiceProvider*>(root), clsid, &settings);
    if (FAILED(hr)) return hr;
    *out = static_cast<IUnknown*>(settings.Detach());
    return S_OK;
  }
  return host->FindOrMakeObject(clsid, out);
}

namespace {

// The command object of `clsid` in the environment's host, made on first use.
HRESULT FindCommand(THostEnvironment* host, REFCLSID clsid, ComPtr<IPropertyObjectCommand>& command) {
  ComPtr<IUnknown> object;
  const HRESULT hr = host->FindOrMakeObject(clsid, &object);
  if (FAILED(hr)) return hr;
  command = object.As<IPropertyObjectCommand>();
  // An object of the class that is no command is refused here, but it stays kept by the root under
  // its class id.
  return command ? S_OK : E_NOINTERFACE;
}

}  // namespace

HRESULT KVCoCanExecCommand(IUnknown* environment, REFCLSID clsid, IPropertyObjectSet* selection, int32_t sub_id,
                           uint32_t flags) {
  THostEnvironment* host = THostEnvironment::From(environment);
  // A null environment is refused here, unlike in KVCoFindObject, which falls back to the
  // process's root.
  if (host == nullptr) return E_INVALIDARG;
  ComPtr<IPropertyObjectCommand> command;
  HRESULT hr = FindCommand(host, clsid, command);
  if (FAILED(hr)) return hr;
  hr = command->CmdIsApplicable(selection, environment, sub_id, flags);
  // Compared with S_OK rather than tested with FAILED, because S_FALSE is a success code that
  // means "not applicable" and must end the question here.
  if (hr != S_OK) return hr;
  return command->CmdCanExecute(selection, sub_id, nullptr, environment);
}

HRESULT KVCoExecCommand(IUnknown* environment, REFCLSID clsid, IPropertyObjectSet* selection, int32_t sub_id,
                        uint32_t flags, IUnknown* parameters, IPropStorage* storage, IUnknown** result, bool wait) {
  if (result != nullptr) *result = nullptr;
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) return E_INVALIDARG;
  ComPtr<IPropertyObjectCommand> command;
  HRESULT hr = FindCommand(host, clsid, command);
  if (FAILED(hr)) return hr;
  // A command asked for by its class runs whether or not the host would
  // offer it: a module may run one that is never offered by itself.
  ComPtr<IUnknown> outcome;
  hr = command->CmdExecute(selection, sub_id, flags, environment, parameters, storage, &outcome);
  // The outcome is handed over even when the command failed, and nothing is shown or run: with a
  // result slot, the view, the session and `wait` are the caller's affair.
  if (result != nullptr) {
    *result = outcome.Detach();
    return hr;
  }
  if (FAILED(hr) || !outcome) return hr;
  // Tested before the session, so an outcome that is both is shown and not run.
  if (auto view = outcome.As<IPropertyObjectView>()) {
    ComPtr<IPropertyObjectViewSite> site;
    if (FAILED(host->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite),
                                  site.AsVoidOut())) ||
        !site)
      return E_NOINTERFACE;
    ComPtr<IPropertyObject> shown_for;
    if (selection != nullptr && selection->count() > 0) selection->get_at(0, &shown_for);
    // Reached for a null or empty selection, or when its first object cannot be read. A host
    // without a project passes null on to ShowView.
    if (!shown_for) shown_for = ComPtr<IPropertyObject>(host->Project());
    const HRESULT shown = site->ShowView(view.Get(), environment, shown_for.Get(), clsid);
    // A failure to show replaces the command's result; otherwise that result is passed through,
    // including success codes other than S_OK.
    return FAILED(shown) ? shown : hr;
  }
  auto session = outcome.As<IEngineSession>();
  if (!session) return hr;
  YString name;
  if (FAILED(command->get_Name(sub_id, environment, &name)) || name.empty()) name = "Session";
  // Shared with the callback because, without `wait`, this function returns while the session may
  // still be running; a plain local would be gone by the time the session ends.
  auto ended = std::make_shared<std::optional<HRESULT>>();
  const HRESULT started =
      host->Runner().Run(session.Get(), environment, host->Log(), name, [ended](HRESULT end) { *ended = end; });
  if (!wait) return started;
  kvui::PumpUntil([&] { return ended->has_value(); }, std::numeric_limits<uint32_t>::max());
  // E_ABORT answers for a pump that returned before the session's end was recorded.
  return ended->value_or(E_ABORT);
}

namespace {
// The same property takes either a unit object or a text. The project's own unit object is used if
// there is one; no project, or no unit on it, leads to the metre's name.
void ShowLengthsInJobUnit(IPropertyObject* project, IPropertyObject* unit_options) {
  ComPtr<IPropertyObject> unit;
  if (project != nullptr) project->get_Object(kUnitOptionsLinearUnit, &unit, 0);
  if (unit) {
    unit_options->set_Object(kUnitOptionsLinearUnit, unit.Get(), /*notify=*/0, nullptr, -1);
  } else {
    unit_options->set_Value(kUnitOptionsLinearUnit, TStoredBinValue::Text(kUnitNameMeters), 0, 0, nullptr);
  }
}
}  // namespace

HRESULT KVCoGetProjectOptions(IUnknown* environment, REFCLSID clsid, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  THostEnvironment* host = THostEnvironment::From(environment);
  if (host == nullptr) {
    // A project asked for its own class is its own project data.
    ComPtr<IPropertyObject> project;
    if (environment == nullptr ||
        FAILED(environment->QueryInterface(IID_OF(IPropertyObject), project.AsVoidOut())) || !project ||
        project->is_GUID(clsid) != S_OK)
      return E_INVALIDARG;
    *out = project.Detach();
    return S_OK;
  }
  // Find or make as one step: the report items' worker threads ask too.
  static std::mutex making;
  // Held until return, so that two threads cannot both miss the object and each make one. The
  // mutex is shared by all environments and is not recursive: nothing reached from creating or
  // setting up an object below may call back into this function on the same thread.
  std::lock_guard lock(making);
  // This lookup climbs to the parent, so a project environment answers with the root's object when
  // it has none itself. A newly made object, though, is kept by the environment that was asked.
  ComPtr<IPropertyObject> object = host->ServedObject(clsid);
  // The project data, asked for by any class it is (the job class of a
  // KVProject project, say): the project itself, never a new empty object.
  if (!object && host->Project() != nullptr && host->Project()->is_GUID(clsid) == S_OK) object = host->Project();
  if (!object) {
    HRESULT hr = KVCoGetNewObj(clsid, environment, &object);
    if (FAILED(hr)) return hr;
    // The job options answer the project's path: they follow the project
    // this environment serves.
    if (clsid == CLSID_HostJobOptions && host->Project() != nullptr)
      object->set_Object(kJobOptionsProject, host->Project(), /*notify=*/0, nullptr, -1);
    // Lengths are shown in the job's own unit until the user picks
    // another; metres for a job that names none.
    if (clsid == CLSID_HostUnitOptions) ShowLengthsInJobUnit(host->Project(), object.Get());
    // Kept only after it is set up, because ServedObject can hand it out from here on to callers
    // that do not take this function's lock.
    host->SetServedObject(clsid, object.Get());
  }
  *out = object.Detach();
  return S_OK;
}

HRESULT KVCoGetObjectCLSID(IUnknown* environment, IUnknown* object, CLSID* out) {
  if (object == nullptr || out == nullptr) return E_POINTER;
  ComPtr<IUnknown> keep;
  THostEnvironment* host = HostOrRoot(environment, keep);
  if (host == nullptr) return E_INVALIDARG;
  // `out` is written only with S_OK. S_FALSE also passes a SUCCEEDED test, so callers should
  // compare with S_OK.
  return host->Root()->ClassOfObject(object, out);
}

HRESULT KVCoDeleteObjects(IPropertyObjectSet* set, IUnknown* environment, bool notify) {
  if (set == nullptr) return E_POINTER;
  std::vector<ComPtr<IPropertyObject>> doomed;
  const uint32_t n = set->count();
  for (uint32_t i = 0; i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (SUCCEEDED(set->get_at(i, &object)) && object) doomed.push_back(object);
  }
  THostEnvironment* host = THostEnvironment::From(environment);
  // Stays empty without a host environment, which lets the same loop run with a context or with
  // none.
  std::optional<POExecutionContext> context;
  if (host != nullptr) {
    context.emplace();
    HRESULT hr = context->Init("Delete", environment, true);
    if (FAILED(hr)) return hr;
  }
  POExecutionContext* ctx = context ? &*context : nullptr;
  for (const ComPtr<IPropertyObject>& object : doomed) {
    // Destroying one object may have destroyed a later one in the list. Only an object with a map
    // object can tell, so one without is destroyed regardless.
    TMapPropertyObjectImp* map = object->GetMapObject();
    if (map != nullptr && map->IsDestroyed()) continue;
    const HRESULT hr = object->DestroyObject(notify ? 1 : 0, ctx);
    if (FAILED(hr)) {
      if (context) context->Release(false, false);
      return hr;
    }
  }
  // The context's own closing result is the answer, so a deletion that fails only at that point is
  // still reported.
  return context ? context->Release(true, false) : S_OK;
}

HWND KVCoGetWindow(IUnknown* environment) {
  if (environment == nullptr) return nullptr;
  // The reference is held in a local because `host` is a borrowed pointer into it. Asking for the
  // window may create it, see MainWindow, but a null environment does not bring the process's root
  // into being.
  const ComPtr<IUnknown> root = THostEnvironment::RootOf(environment);
  THostEnvironment* host = THostEnvironment::From(root.Get());
  return host != nullptr ? host->MainWindow() : nullptr;
}
