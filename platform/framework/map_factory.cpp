/*
 * Keeps a mutex-guarded table of property-object factories by class id, and implements a factory
 * whose properties are proxies, its own and those inherited from base factories. Init stores the
 * bases and enters the factory in the table; the destructor takes it out. Lookups by property id
 * go through FindProxy, which reads an index built on first use and discarded when Init or
 * InsertProperty changes this factory's lists. Creation runs from KVCreatePropertyObject through
 * CreateInstance to CreateObject, and ends with PostInit.
 */
#include "platform/framework/map_factory.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/com/work_meter.h"
#include "platform/framework/map_object.h"

namespace {

// The pointers are not counted: a factory enters itself in Init and must leave in its destructor,
// or the table would hand out a dead one.
struct FactoryTable {
  std::mutex mutex;
  std::unordered_map<GUID, IPropertyObjectFactory*> factories;
  KVClassObjectResolver resolver = nullptr;
};
// A function-local static is built on first use, so a factory that registers during static
// initialization finds the table ready.
FactoryTable& Table() {
  static FactoryTable table;
  return table;
}

}  // namespace

// The pointer comes back without a reference and after the lock is gone, so it is good only while
// the factory lives. Null when the id is not registered.
IPropertyObjectFactory* KVFindPropertyObjectFactory(REFCLSID clsid) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.factories.find(clsid);
  return it == t.factories.end() ? nullptr : it->second;
}

HRESULT KVCleanupPropertyObjectFactories() {
  // Counted references keep the listed factories alive once the lock is released, and the copy
  // leaves the loop below untouched by factories that register or leave meanwhile.
  std::vector<ComPtr<IPropertyObjectFactory>> factories;
  {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    for (const auto& entry : t.factories) factories.emplace_back(entry.second);
  }
  // Outside the lock: a Cleanup may ask for other factories.
  HRESULT first_failure = S_OK;
  for (const auto& factory : factories) {
    const HRESULT hr = factory->Cleanup();
    // A failure does not stop the round: the remaining factories are still cleaned up, and the
    // first failure is the one answered.
    if (FAILED(hr) && SUCCEEDED(first_failure)) first_failure = hr;
  }
  return first_failure;
}

void KVSetClassObjectResolver(KVClassObjectResolver resolver) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  t.resolver = resolver;
}

// A registered factory wins; the resolver is asked only for an id the table lacks. The caller gets
// a counted reference, unlike from KVFindPropertyObjectFactory.
HRESULT KVGetPropertyObjectFactory(REFCLSID clsid, IPropertyObjectFactory** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IPropertyObjectFactory* f = KVFindPropertyObjectFactory(clsid)) {
    f->AddRef();
    *out = f;
    return S_OK;
  }
  // Copied under the lock but called outside it: a resolver that sets up a factory comes back to
  // this same non-recursive mutex through Init.
  KVClassObjectResolver resolver;
  {
    std::lock_guard lock(Table().mutex);
    resolver = Table().resolver;
  }
  return resolver ? resolver(clsid, out) : REGDB_E_CLASSNOTREG;
}

// Makes an object in two steps, CreateInstance and then PostInit. `out` is filled only when both
// succeed; after a failed PostInit the smart pointer lets the half-made object go and the caller
// sees null.
HRESULT KVCreatePropertyObject(IPropertyObjectFactory* factory, IUnknown* owner, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (factory == nullptr) return E_INVALIDARG;
  ComPtr<IPropertyObject> obj;
  HRESULT hr = factory->CreateInstance(owner, IID_OF(IPropertyObject), obj.AsVoidOut());
  if (FAILED(hr)) return hr;
  // Guards against a factory that answers success without an object, which PostInit would then be
  // called on.
  if (!obj) return E_UNEXPECTED;
  hr = obj->PostInit();
  if (FAILED(hr)) return hr;
  // A metered worker's import shows its progress by the objects it makes.
  if (kv::WorkMeter* meter = kv::ThreadWorkMeter(); meter != nullptr) meter->NoteObjectMade();
  *out = obj.Detach();
  return S_OK;
}

TMapPropertyObjectFactory::~TMapPropertyObjectFactory() {
  if (!registered_) return;
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  // The id saved by Init is used because a virtual GetClassId no longer reaches the derived class
  // from this destructor. The entry is erased only if it still points here: another factory
  // registered later under the same id has replaced it and must stay.
  auto it = t.factories.find(registered_id_);
  if (it != t.factories.end() && it->second == this) t.factories.erase(it);
}

// The order of `bases` matters: lookups try them first to last, so an earlier base hides a later
// one's property of the same id. Each base is held by reference.
HRESULT TMapPropertyObjectFactory::Init(IPropertyObjectFactory* const* bases, uint32_t count,
                                        const YString& type_name) {
  if (count != 0 && bases == nullptr) return E_POINTER;
  table_.store(nullptr, std::memory_order_release);
  bases_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (bases[i] == nullptr) return E_INVALIDARG;
    bases_.emplace_back(bases[i]);
  }
  type_name_ = type_name;
  const CLSID& id = GetClassId();
  // A factory without a class id stays out of the table, reachable only by pointer. A second Init
  // replaces bases and type name but does not register again.
  if (!(id == GUID_NULL) && !registered_) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    t.factories[id] = this;
    registered_ = true;
    registered_id_ = id;
  }
  return S_OK;
}

// Takes ownership of the proxy. One with an id already present replaces the old proxy in its
// place, so own ids stay unique and keep their position in PropertyIds.
HRESULT TMapPropertyObjectFactory::InsertProperty(TPropertyProxy* proxy) {
  if (proxy == nullptr) return E_POINTER;
  std::unique_ptr<TPropertyProxy> owned(proxy);
  table_.store(nullptr, std::memory_order_release);
  for (auto& p : proxies_)
    if (p->GetPropID() == proxy->GetPropID()) {
      p = std::move(owned);
      return S_OK;
    }
  proxies_.push_back(std::move(owned));
  return S_OK;
}

// Unlike the proxy overload, this one does not replace: with two entries for one id,
// FindSheetEntry answers the one inserted first.
HRESULT TMapPropertyObjectFactory::InsertProperty(TIfacePropertyProxy* entry) {
  if (entry == nullptr) return E_POINTER;
  sheet_.emplace_back(entry);
  return S_OK;
}

// Ids from 0 to kTableIds - 1 are answered by index; others fall back to the linear search. An id
// past the end of the vector has no proxy, since the vectors grow only to the highest id found.
TPropertyProxy* TMapPropertyObjectFactory::FindProxy(int32_t id, bool own_only) {
  if (id < 0 || id >= kTableIds) return SearchProxy(id, own_only);
  const ProxyTable& t = Proxies();
  const auto& ids = own_only ? t.own : t.any;
  return static_cast<size_t>(id) < ids.size() ? ids[static_cast<size_t>(id)] : nullptr;
}

// Own proxies come first, so a factory overrides an inherited property by inserting one with the
// same id. Then the bases are searched in order, each with its own bases before the next; a base
// that is not a map factory is skipped.
TPropertyProxy* TMapPropertyObjectFactory::SearchProxy(int32_t id, bool own_only) {
  for (auto& p : proxies_)
    if (p->GetPropID() == id) return p.get();
  if (own_only) return nullptr;
  for (auto& base : bases_)
    if (TMapPropertyObjectFactory* map = base ? base->GetMapFactoryImpl() : nullptr)
      if (TPropertyProxy* p = map->FindProxy(id, false)) return p;
  return nullptr;
}

// Builds the index once, by double-checked locking: the first load spares readers the mutex, the
// second catches a thread that built it while this one waited. Filling it asks the bases for their
// tables with this mutex held, so locks are taken from derived to base and the bases must not form
// a cycle.
const TMapPropertyObjectFactory::ProxyTable& TMapPropertyObjectFactory::Proxies() {
  if (const ProxyTable* t = table_.load(std::memory_order_acquire)) return *t;
  std::lock_guard lock(table_mutex_);
  if (const ProxyTable* t = table_.load(std::memory_order_acquire)) return *t;
  auto made = std::make_unique<ProxyTable>();
  for (int32_t id : PropertyIds()) {
    if (id < 0 || id >= kTableIds) continue;
    const auto at = static_cast<size_t>(id);
    // For example, with own id 3 and inherited id 5, `any` grows to 6 slots and `own` to 4;
    // FindProxy(5, true) then finds 5 beyond `own` and answers null.
    if (made->any.size() <= at) made->any.resize(at + 1, nullptr);
    made->any[at] = SearchProxy(id, false);
    if (TPropertyProxy* own = SearchProxy(id, true)) {
      if (made->own.size() <= at) made->own.resize(at + 1, nullptr);
      made->own[at] = own;
    }
  }
  const ProxyTable* published = made.get();
  // The table goes into tables_ before it is published, and older ones stay there, so a reader
  // still holding a reference to a replaced table does not lose it. The release store pairs with
  // the acquire loads above.
  tables_.push_back(std::move(made));
  table_.store(published, std::memory_order_release);
  return *published;
}

const TIfacePropertyProxy* TMapPropertyObjectFactory::FindSheetEntry(int32_t id) const {
  for (auto& e : sheet_)
    if (e->GetPropID() == id) return e.get();
  return nullptr;
}

// Own entries only, in insertion order; those of the bases are not included. The pointers are
// borrowed from the factory.
std::vector<const TIfacePropertyProxy*> TMapPropertyObjectFactory::SheetEntries() const {
  std::vector<const TIfacePropertyProxy*> entries;
  for (auto& e : sheet_) entries.push_back(e.get());
  return entries;
}

// Own ids first, then those of the bases in order, without repeats: own {1, 2} and a base with {2,
// 7} give {1, 2, 7}. Enumeration and the searches by name and class follow this order.
std::vector<int32_t> TMapPropertyObjectFactory::PropertyIds() {
  std::vector<int32_t> ids;
  for (auto& p : proxies_) ids.push_back(p->GetPropID());
  for (auto& base : bases_)
    if (TMapPropertyObjectFactory* map = base ? base->GetMapFactoryImpl() : nullptr)
      for (int32_t id : map->PropertyIds())
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

HRESULT TMapPropertyObjectFactory::CreateInstance(IUnknown* owner, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObject> obj;
  HRESULT hr = CreateObject(&obj, owner);
  if (FAILED(hr)) return hr;
  if (!obj) return E_UNEXPECTED;
  // QueryInterface takes the caller's reference; the one in `obj` goes on return, so an object
  // lacking `iid` is destroyed here if nothing else holds it.
  return obj->QueryInterface(iid, out);
}

// The default for a factory that cannot make objects; CreateInstance passes the E_NOTIMPL on.
HRESULT TMapPropertyObjectFactory::CreateObject(IPropertyObject** out, IUnknown*) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

// S_FALSE marks the end of the enumeration. The id list is gathered anew at each call, so an index
// means the same property only while the proxies and bases stay unchanged.
HRESULT TMapPropertyObjectFactory::EnumerateProp(uint32_t index, int32_t* id) {
  if (id == nullptr) return E_POINTER;
  auto ids = PropertyIds();
  if (index >= ids.size()) return S_FALSE;
  *id = ids[index];
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_PropName(int32_t id, YString* name) {
  if (name == nullptr) return E_POINTER;
  TPropertyProxy* p = FindProxy(id, false);
  if (p == nullptr) return KV_E_NO_PROPERTY;
  *name = p->GetName();
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_PropType(int32_t id, _bin_value_descr* descr) {
  if (descr == nullptr) return E_POINTER;
  TPropertyProxy* p = FindProxy(id, false);
  if (p == nullptr) return KV_E_NO_PROPERTY;
  *descr = p->GetType();
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_PropFlags(int32_t id, uint32_t* flags) {
  if (flags == nullptr) return E_POINTER;
  TPropertyProxy* p = FindProxy(id, false);
  if (p == nullptr) return KV_E_NO_PROPERTY;
  *flags = p->GetFlags();
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_MainKey(int32_t* id) {
  if (id == nullptr) return E_POINTER;
  *id = main_key_;
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_PropClass(int32_t id, IUnknown** property_class) {
  if (property_class == nullptr) return E_POINTER;
  *property_class = get_class(id);
  if (*property_class == nullptr) return S_FALSE;
  (*property_class)->AddRef();
  return S_OK;
}

// An own sheet entry settles the answer even if its class is null; only without one are the bases
// asked. The pointer carries no reference, so get_PropClass adds one for its caller.
IUnknown* TMapPropertyObjectFactory::get_class(int32_t id) {
  if (const TIfacePropertyProxy* e = FindSheetEntry(id)) return e->GetPropertyClass();
  for (auto& base : bases_)
    if (IUnknown* c = base->get_class(id)) return c;
  return nullptr;
}

HRESULT TMapPropertyObjectFactory::get_SetFactory(int32_t id, IPropertyObjectFactory** out) {
  if (out == nullptr) return E_POINTER;
  TPropertyProxy* p = FindProxy(id, false);
  if (p == nullptr) {
    *out = nullptr;
    return KV_E_NO_PROPERTY;
  }
  return p->GetSetFactory(out);
}

// Null when the property is unknown or has no set factory. The reference obtained is dropped on
// return, so the caller must not release the result.
IPropertyObjectFactory* TMapPropertyObjectFactory::get_set_factory(int32_t id) {
  ComPtr<IPropertyObjectFactory> f;
  get_SetFactory(id, &f);
  return f.Get();  // factories live as long as their module
}

HRESULT TMapPropertyObjectFactory::get_CLSID(GUID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GetClassId();
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::is_CLSID(REFCLSID clsid) { return is_GUID(clsid) ? S_OK : S_FALSE; }

// True for this class or one it derives from, at any depth. The null id is refused for the factory
// itself, so that one without a class id does not match it.
bool TMapPropertyObjectFactory::is_GUID(REFGUID id) {
  if (id == GetClassId() && !(id == GUID_NULL)) return true;
  for (auto& base : bases_)
    if (base->is_GUID(id)) return true;
  return false;
}

HRESULT TMapPropertyObjectFactory::EnumerateBases(uint32_t index, IPropertyObjectFactory** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index >= bases_.size()) return S_FALSE;
  *out = bases_[index].Get();
  (*out)->AddRef();
  return S_OK;
}

// 0 is the "not found" answer of find, which is why it turns into S_FALSE here.
HRESULT TMapPropertyObjectFactory::FindProp(const YString& name, int32_t* id) {
  if (id == nullptr) return E_POINTER;
  *id = find(name);
  return *id != 0 ? S_OK : S_FALSE;
}

int32_t TMapPropertyObjectFactory::find(const YString& name) {
  for (int32_t id : PropertyIds())
    if (FindProxy(id, false)->GetName() == name) return id;
  return 0;
}

// Finds the first property whose set factory is of class `clsid` or derives from it, since is_GUID
// also looks through the bases. Properties without a set factory are passed over.
HRESULT TMapPropertyObjectFactory::FindPropByCLSID(REFCLSID clsid, int32_t* id) {
  if (id == nullptr) return E_POINTER;
  *id = 0;
  for (int32_t pid : PropertyIds()) {
    ComPtr<IPropertyObjectFactory> f;
    FindProxy(pid, false)->GetSetFactory(&f);
    if (f && f->is_GUID(clsid)) {
      *id = pid;
      return S_OK;
    }
  }
  return S_FALSE;
}

IPropertyObjectFactory* TMapPropertyObjectFactory::find(REFCLSID clsid) {
  if (GetClassId() == clsid) return this;
  for (auto& base : bases_)
    if (IPropertyObjectFactory* f = base->find(clsid)) return f;
  return nullptr;
}

// Without an image list function the answer is E_NOTIMPL, even for a null `out`; the pointer is
// checked only when there is something to call.
HRESULT TMapPropertyObjectFactory::CreateImageList(void** out) {
  if (out) *out = nullptr;
  if (image_list_ == nullptr) return E_NOTIMPL;
  if (out == nullptr) return E_POINTER;
  return image_list_(out);
}

YString KVGetClassCaption(IPropertyObjectFactory* factory) {
  auto* map_factory = factory != nullptr ? factory->GetMapFactoryImpl() : nullptr;
  return map_factory != nullptr ? map_factory->GetCaption() : YString();
}

HRESULT TMapPropertyObjectFactory::get_Version(uint32_t* version) {
  if (version == nullptr) return E_POINTER;
  *version = 1;
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::get_CorrespondingId(int32_t id, int32_t* corresponding) {
  if (corresponding == nullptr) return E_POINTER;
  TPropertyProxy* p = FindProxy(id, false);
  if (p == nullptr) return KV_E_NO_PROPERTY;
  *corresponding = p->GetCorrespondingId();
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::has_Prop(int32_t id) { return FindProxy(id, false) ? S_OK : S_FALSE; }

HRESULT TMapPropertyObjectFactory::EnumCategories(uint32_t index, CATID* out) {
  if (out == nullptr) return E_POINTER;
  auto cats = GetCategoryMap();
  if (index >= cats.size()) return S_FALSE;
  *out = cats[index];
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::IsOfCategory(REFGUID catid) {
  for (const CATID& c : GetCategoryMap())
    if (c == catid) return S_OK;
  return S_FALSE;
}

// Mode 2 runs only the environment-open hook, mode 1 only the any-close hook, and other modes the
// any-close hook followed by the close-only one. The hooks' results do not reach the caller, who
// gets S_OK.
HRESULT TMapPropertyObjectFactory::OnContextCloseAction(POExecutionContext* ctx, int32_t) {
  int32_t mode = CurrentContextMode();
  if (mode == 2) {
    OnEnvironOpen(ctx);
  } else {
    OnAnyContextClose(ctx);
    if (mode != 1) OnContextCloseOnly(ctx);
  }
  return S_OK;
}

HRESULT TMapPropertyObjectFactory::OnEnvironOpen(POExecutionContext* ctx) {
  return TMapPropertyObjectImp::HandleEnvironOpen(ctx);
}
HRESULT TMapPropertyObjectFactory::OnAnyContextClose(POExecutionContext* ctx) {
  return TMapPropertyObjectImp::HandleAnyContextClose(ctx);
}
HRESULT TMapPropertyObjectFactory::OnContextCloseOnly(POExecutionContext* ctx) {
  return TMapPropertyObjectImp::HandleContextClose(ctx);
}

HRESULT TMapPropertyObjectFactory::QueryFactoryInterface(REFIID iid, void** ppv) {
  return kv::QueryInterfaceList<IPropertyObjectFactory, IKorvelToolsClassCategory, IEnvironmentAgent>(this, iid,
                                                                                                       ppv);
}
