#include "platform/framework/map_object.h"

#include <algorithm>
#include <iterator>

#include "platform/framework/object_sets.h"
#include "platform/framework/object_tokens.h"
#include "platform/framework/undo_units.h"

namespace {
TMapPropertyObjectFactory* MapFactory(IPropertyObjectFactory* f) { return f != nullptr ? f->GetMapFactoryImpl() : nullptr; }
}  // namespace

TMapPropertyObjectImp::TMapPropertyObjectImp() = default;

TMapPropertyObjectImp::~TMapPropertyObjectImp() {
  if (has_token_) yqcom_detail::DropObjectToken(this);
  DropLinks(false);
  if (IPropertyObject* aggregate = Aggregate()) {
    TMapPropertyObjectImp* inner = aggregate->GetMapObject();
    if (inner->extras_) inner->extras_->outer = nullptr;
  }
}

TMapPropertyObjectImp::Extras& TMapPropertyObjectImp::MoreParts() {
  if (!extras_) extras_ = std::make_unique<Extras>(static_cast<IPropertyObject*>(this));
  return *extras_;
}

TPostHub& TMapPropertyObjectImp::Posts() { return MoreParts().posts; }

void TMapPropertyObjectImp::FinalRelease() { DropLinks(true); }

void TMapPropertyObjectImp::DropLinks(bool tell_members) {
  // Members this object owns are alive (it holds them): clear their owner
  // quietly so that no one keeps a pointer to it. A plain reference to a
  // dying object comes from a referrer that is itself being destroyed (a
  // live one would hold a reference), so only the bookkeeping goes.
  CurrentContextState quiet(nullptr, false);
  // Last link first: each one then leaves from the end of a job's long list
  // of members (nothing is told, so the order is no one's concern).
  if (tell_members && links_.InCount() != 0) {
    const std::vector<Link> incoming = links_.Incoming();
    for (auto l = incoming.rbegin(); l != incoming.rend(); ++l) {
      if (!l->counted) continue;
      if (links_.FindIn(l->id, l->other, l->ticket) == TObjectLinks::npos) continue;
      ComPtr<IPropertyObject> keep(l->other->Identity());
      if (TPropertyProxy* p = l->other->Proxy(l->id)) p->SetOwner(l->other, nullptr, -1);
      // Telling the member mostly unlinks it already.
      const size_t still = links_.FindIn(l->id, l->other, l->ticket);
      if (still != TObjectLinks::npos) {
        EraseIncoming(still);
        l->other->DropOutgoing(l->id, this);
        l->other->Identity()->Release();
      }
    }
  }
  for (size_t i = 0; i < links_.InCount(); ++i) links_.In(i).other->DropOutgoing(links_.In(i).id, this);
  links_.ClearIn();
  if (extras_) extras_->class_referrers.clear();
  for (size_t i = 0; i < links_.OutCount(); ++i) {
    const Link l = links_.Out(i);
    const size_t at = l.other->links_.FindIn(l.id, this, l.ticket);
    if (at != TObjectLinks::npos) l.other->EraseIncoming(at);
  }
  links_.ClearOut();
  // Each set is told while this object still lists it: a set knows its
  // members by asking them.
  const std::vector<TObjectSetImpl*> containers = Containers();
  for (TObjectSetImpl* set : containers) set->ObjectGone(this);
  first_container_ = nullptr;
  if (extras_) extras_->containers.clear();
}

void TMapPropertyObjectImp::Init(REFCLSID aggregate_clsid, uint32_t) {
  if (aggregate_clsid != GUID_NULL || extras_) MoreParts().aggregate_clsid = aggregate_clsid;
}

IPropertyObject* TMapPropertyObjectImp::GetAggregate(uint32_t index) const {
  return index == 0 ? Aggregate() : nullptr;
}

HRESULT TMapPropertyObjectImp::FinalConstruct() {
  if (!extras_ || extras_->aggregate_clsid == GUID_NULL) return S_OK;
  ComPtr<IPropertyObjectFactory> factory;
  HRESULT hr = KVGetPropertyObjectFactory(extras_->aggregate_clsid, &factory);
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : REGDB_E_CLASSNOTREG;
  hr = KVCreatePropertyObject(factory.Get(), nullptr, &extras_->aggregate);
  if (FAILED(hr)) return hr;
  extras_->aggregate->GetMapObject()->MoreParts().outer = this;
  return S_OK;
}

IPropertyObject* TMapPropertyObjectImp::Identity() {
  return extras_ && extras_->outer ? extras_->outer->Identity() : static_cast<IPropertyObject*>(this);
}

int32_t TMapPropertyObjectImp::CurrentContextMode() { return ::CurrentContextMode(); }

TPropertyProxy* TMapPropertyObjectImp::Proxy(int32_t id) {
  TMapPropertyObjectFactory* f = MapFactory(GetMapFactory());
  return f ? f->FindProxy(id, false) : nullptr;
}

// Routing shared by the property operations: the class's own proxy, else
// the aggregate, else a proxy inherited from a base class.
#define KV_ROUTE(id, aggregate_call)                                            \
  TMapPropertyObjectFactory* factory_ = MapFactory(GetMapFactory());           \
  TPropertyProxy* proxy = factory_ ? factory_->FindProxy(id, true) : nullptr; \
  if (proxy == nullptr && Aggregate()) return Aggregate()->aggregate_call;    \
  if (proxy == nullptr && factory_) proxy = factory_->FindProxy(id, false);   \
  if (proxy == nullptr) return KV_E_NO_PROPERTY

HRESULT TMapPropertyObjectImp::get_Value(int32_t id, yq_com::bin_value* value, int32_t index) {
  if (value == nullptr) return E_POINTER;
  KV_ROUTE(id, get_Value(id, value, index));
  return proxy->GetValue(this, value, index);
}

HRESULT TMapPropertyObjectImp::set_Value(int32_t id, const yq_com::bin_value& value, int32_t index, BOOL notify,
                                         POExecutionContext* ctx) {
  KV_ROUTE(id, set_Value(id, value, index, notify, ctx));
  ComPtr<IPropertyObject> keep(Identity());
  CurrentContextState state(ctx, notify != 0);
  return proxy->SetValue(this, value, index);
}

HRESULT TMapPropertyObjectImp::IsValidValue(int32_t id, const yq_com::bin_value& value, int32_t index) {
  KV_ROUTE(id, IsValidValue(id, value, index));
  return proxy->IsValidValue(this, value, index);
}

HRESULT TMapPropertyObjectImp::get_Value_raw(int32_t id, void* data, int32_t index) {
  if (data == nullptr) return E_POINTER;
  KV_ROUTE(id, get_Value_raw(id, data, index));
  return proxy->GetValueRaw(this, data, index);
}

HRESULT TMapPropertyObjectImp::set_Value_raw(int32_t id, const void* data, uint32_t n, BOOL notify,
                                             POExecutionContext* ctx) {
  if (data == nullptr) return E_POINTER;
  KV_ROUTE(id, set_Value_raw(id, data, n, notify, ctx));
  ComPtr<IPropertyObject> keep(Identity());
  CurrentContextState state(ctx, notify != 0);
  return proxy->SetValueRaw(this, data, static_cast<int32_t>(n));
}

HRESULT TMapPropertyObjectImp::get_Object(int32_t id, IPropertyObject** out, int32_t index) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  (void)index;
  KV_ROUTE(id, get_Object(id, out, index));
  return proxy->GetOwner(this, out);
}

HRESULT TMapPropertyObjectImp::set_Object(int32_t id, IPropertyObject* object, BOOL notify, POExecutionContext* ctx,
                                          int32_t index) {
  KV_ROUTE(id, set_Object(id, object, notify, ctx, index));
  ComPtr<IPropertyObject> keep(Identity());
  CurrentContextState state(ctx, notify != 0);
  return proxy->SetOwner(this, object, index);
}

HRESULT TMapPropertyObjectImp::SetOwner(IPropertyObject* owner) {
  // Runs while the object is being built (no reference held yet): no
  // keep-alive, no notice, no context.
  TPropertyProxy* proxy = Proxy(kPropOwner);
  if (proxy == nullptr) return KV_E_NO_PROPERTY;
  CurrentContextState state(nullptr, false);
  return proxy->SetOwner(this, owner, -1);
}

HRESULT TMapPropertyObjectImp::get_Members(int32_t id, const GUID* clsid, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The same order as every other property operation: the class's own
  // proxy, else the aggregate (whose answer for a property that is no set
  // is the same view of the outer object), else a base class's proxy.
  TMapPropertyObjectFactory* factory = MapFactory(GetMapFactory());
  TPropertyProxy* proxy = factory ? factory->FindProxy(id, true) : nullptr;
  if (proxy == nullptr && Aggregate()) return Aggregate()->get_Members(id, clsid, out);
  if (proxy == nullptr && factory) proxy = factory->FindProxy(id, false);
  if (proxy != nullptr && proxy->IsObjectSet()) return proxy->GetMembers(this, out, clsid);
  return KVCoCreateReferrersSet(Identity(), id, clsid, out);
}

HRESULT TMapPropertyObjectImp::get_ValueDims(int32_t id, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  KV_ROUTE(id, get_ValueDims(id, count));
  *count = proxy->GetDims();
  return S_OK;
}

uint32_t TMapPropertyObjectImp::get_value_flags(int32_t id) {
  TMapPropertyObjectFactory* factory = MapFactory(GetMapFactory());
  TPropertyProxy* proxy = factory ? factory->FindProxy(id, true) : nullptr;
  if (proxy == nullptr && Aggregate()) return Aggregate()->get_value_flags(id);
  if (proxy == nullptr && factory) proxy = factory->FindProxy(id, false);
  return proxy ? proxy->GetFlags() : 0;
}

HRESULT TMapPropertyObjectImp::IsValidProperty(int32_t id) {
  KV_ROUTE(id, IsValidProperty(id));
  if (proxy->IsObjectSet()) return S_OK;
  if (proxy->IsObjectReference()) {
    ComPtr<IPropertyObject> o;
    proxy->GetOwner(this, &o);
    return o ? S_OK : S_FALSE;
  }
  TStoredBinValue v;
  if (FAILED(proxy->GetValue(this, &v, 0))) return S_FALSE;
  return v.GetType() != kBinNone ? S_OK : S_FALSE;
}

HRESULT TMapPropertyObjectImp::SetEmpty(int32_t id, int32_t index, BOOL notify, POExecutionContext* ctx) {
  KV_ROUTE(id, SetEmpty(id, index, notify, ctx));
  ComPtr<IPropertyObject> keep(Identity());
  CurrentContextState state(ctx, notify != 0);
  return proxy->SetEmpty(this, index);
}

#undef KV_ROUTE

void TMapPropertyObjectImp::Relink(int32_t id, IPropertyObject* old_target, IPropertyObject* new_target,
                                   bool counted) {
  TMapPropertyObjectImp* o = old_target != nullptr ? old_target->GetMapObject() : nullptr;
  // This object's own few links say whether there is one to drop (an owner
  // change may arrive here twice) and give its ticket among the target's
  // many.
  const size_t out = o != nullptr ? links_.FindOut(id, o) : TObjectLinks::npos;
  if (out != TObjectLinks::npos) {
    const size_t at = o->links_.FindIn(id, this, links_.Out(out).ticket);
    if (at != TObjectLinks::npos) {
      const bool was_counted = o->links_.In(at).counted;
      o->EraseIncoming(at);
      DropOutgoing(id, o);
      // Callers of the write path hold this object, so the owner's
      // reference can go at once.
      if (was_counted) Identity()->Release();
    }
  }
  if (new_target != nullptr) {
    TMapPropertyObjectImp* n = new_target->GetMapObject();
    // This object's own links say whether the link is there already: a
    // job's incoming links run to every object it owns.
    if (!links_.HasOut(id, n)) {
      if (n->links_.TicketsExhausted()) n->RenumberIncoming();
      links_.AddOut(id, n, counted, n->links_.AddIn(id, this, counted));
      // A target of many referrers keeps lists of them, made by whichever
      // thread reads them first; the parts that hold those lists come here,
      // on the write path, so that no reader creates them while another
      // reads them without the lists' lock (Identity(), Aggregate()).
      if (n->links_.InCount() > kFewLinks) n->MoreParts();
      if (counted) Identity()->AddRef();
    }
  }
}

HRESULT TMapPropertyObjectImp::HelperChangeOwner(int32_t id, IPropertyObject* old_owner, IPropertyObject* new_owner) {
  if (new_owner != nullptr) {
    // An object may not own itself, directly or through its members.
    TMapPropertyObjectImp* walk = new_owner->GetMapObject();
    for (int guard = 0; walk != nullptr && guard < 100000; ++guard) {
      if (walk == this) return E_INVALIDARG;
      walk = walk->links_.LastHolder();
    }
  }
  // An object that had no owner of any kind and gets one inside a context
  // has entered the data there: the events maps call it inserted, as they
  // do for an object made in the context, so that agents and change files
  // see it as new rather than as moved.
  const bool enters = old_owner == nullptr && new_owner != nullptr && !HasOwner();
  Relink(id, old_owner, new_owner, true);
  if (enters)
    if (POExecutionContext* ctx = CurrentContext()) ctx->AddEvent(Identity(), kActionInserted, nullptr);
  return S_OK;
}

bool TMapPropertyObjectImp::HasOwner() const { return links_.HasCountedOut(); }

void TMapPropertyObjectImp::DropOutgoing(int32_t id, TMapPropertyObjectImp* target) { links_.EraseOut(id, target); }

void TMapPropertyObjectImp::RenumberIncoming() {
  links_.RenumberIn();
  for (size_t i = 0; i < links_.InCount(); ++i) {
    const Link l = links_.In(i);
    l.other->links_.SetOutTicket(l.id, this, l.ticket);
  }
}

HRESULT TMapPropertyObjectImp::OnSetObject(int32_t id, IPropertyObject* old_object, IPropertyObject* new_object) {
  Relink(id, old_object, new_object, false);
  if (POExecutionContext* ctx = CurrentContext()) {
    ComPtr<IOleUndoUnit> unit;
    yqcom_detail::MakeReferenceUnit(Identity(), id, -1, old_object, &unit);
    ctx->AddUnit(unit.Get());
    ctx->AddEvent(Identity(), id, old_object);
  }
  if (CurrentNotify()) PostChange(id, new_object);
  return S_OK;
}

HRESULT TMapPropertyObjectImp::OnSetValue(int32_t id, const yq_com::bin_value& old_value,
                                          const yq_com::bin_value& new_value, int32_t index) {
  (void)new_value;
  if (POExecutionContext* ctx = CurrentContext()) {
    ComPtr<IOleUndoUnit> unit;
    yqcom_detail::MakeValueUnit(Identity(), id, index, old_value, &unit);
    ctx->AddUnit(unit.Get());
    ctx->AddEvent(Identity(), id, nullptr);
  }
  if (CurrentNotify()) PostChange(id, nullptr);
  return S_OK;
}

HRESULT LoadValueThroughProxies(IPropertyObject* o, int32_t id, const TStoredBinValue* elements, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const HRESULT hr = o->set_Value(id, elements[i], static_cast<int32_t>(i), 0, nullptr);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void LoadValuesThroughProxies(IPropertyObject* o, TLoadedValues& loaded) {
  for (const TLoadedValues::Value& v : loaded.values) {
    const HRESULT hr = LoadValueThroughProxies(o, v.id, loaded.ElementsOf(v), v.count);
    if (FAILED(hr)) loaded.refused.emplace_back(v.id, hr);
  }
}

HRESULT StoredValueThroughProxies(IPropertyObject* o, int32_t id, std::vector<TStoredBinValue>* elements) {
  elements->clear();
  // A computed property is read-only: it is made again, not stored, and
  // need not be computed here either.
  if (o->IsValidValue(id, TStoredBinValue(), 0) == KV_E_READ_ONLY) return S_FALSE;
  uint32_t count = 1;
  if (FAILED(o->get_ValueDims(id, &count))) return S_FALSE;
  for (uint32_t i = 0; i < count; ++i) {
    TStoredBinValue v;
    if (FAILED(o->get_Value(id, &v, static_cast<int32_t>(i)))) return S_FALSE;
    elements->push_back(std::move(v));
  }
  if (elements->empty() || (elements->size() == 1 && (*elements)[0].GetType() == kBinNone)) return S_FALSE;
  // Some proxies tell a read-only property only by a value of its type.
  return o->IsValidValue(id, (*elements)[0], 0) == KV_E_READ_ONLY ? S_FALSE : S_OK;
}

void StoredMembersThroughProxies(IPropertyObject* o, int32_t id, std::vector<IPropertyObject*>* members) {
  members->clear();
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(o->get_Members(id, nullptr, &set)) || !set) return;
  if (TObjectSetImpl* impl = TObjectSetImpl::From(set.Get())) {
    *members = impl->Members();
    return;
  }
  IPropertyObjectIterator* it = nullptr;
  if (FAILED(set->enumerate(&it)) || it == nullptr) return;
  for (; it->valid(); (*it)++)
    if (IPropertyObject* m = it->current()) members->push_back(m);
  delete it;
}

void TMapPropertyObjectImp::LoadValues(TLoadedValues& loaded) { LoadValuesThroughProxies(this, loaded); }

HRESULT TMapPropertyObjectImp::LoadLink(int32_t id, IPropertyObject* target) {
  return set_Object(id, target, 0, nullptr, -1);
}

HRESULT TMapPropertyObjectImp::LoadMembers(int32_t id, IPropertyObject* const* members, size_t count) {
  ComPtr<IPropertyObjectSet> set;
  const HRESULT hr = get_Members(id, nullptr, &set);
  if (FAILED(hr) || !set) return FAILED(hr) ? hr : KV_E_NO_PROPERTY;
  TObjectSetImpl* impl = TObjectSetImpl::From(set.Get());
  for (size_t i = 0; i < count; ++i)
    if (impl != nullptr)
      impl->LoadMember(members[i]);
    else
      set->insert(members[i], 0, nullptr, -1);
  return S_OK;
}

HRESULT TMapPropertyObjectImp::StoredValue(int32_t id, std::vector<TStoredBinValue>* elements) {
  return StoredValueThroughProxies(this, id, elements);
}

void TMapPropertyObjectImp::StoredMembers(int32_t id, std::vector<IPropertyObject*>* members) {
  StoredMembersThroughProxies(this, id, members);
}

bool TMapPropertyObjectImp::IsReferrer(const Link& l, int32_t id, const GUID& clsid) {
  return l.id == id && (clsid == GUID_NULL || l.other->Identity()->is_GUID(clsid) == S_OK);
}

// Reading referrers adds to the kept lists, and threads read one object at
// once (a session's worker and the host's thread reading a job): the lists
// of every object share this lock.
std::mutex& TMapPropertyObjectImp::KeptReferrersMutex() {
  static std::mutex mutex;
  return mutex;
}

const std::vector<TMapPropertyObjectImp*>* TMapPropertyObjectImp::KeptReferrers(int32_t id, const GUID& clsid) {
  // An object referred to by few is simply asked again.
  if (links_.InCount() <= kFewLinks) return nullptr;
  auto& kept = MoreParts().class_referrers;
  auto list = std::find_if(kept.begin(), kept.end(),
                           [&](const ClassReferrers& c) { return c.id == id && c.clsid == clsid; });
  if (list == kept.end()) list = kept.insert(kept.end(), {id, clsid, 0, {}});
  for (; list->seen < links_.InCount(); ++list->seen)
    if (IsReferrer(links_.In(list->seen), id, clsid)) list->from.push_back(links_.In(list->seen).other);
  return &list->from;
}

std::vector<IPropertyObject*> TMapPropertyObjectImp::ReferrersOfClass(int32_t id, const GUID& clsid) {
  std::vector<IPropertyObject*> r;
  std::lock_guard kept_lock(KeptReferrersMutex());
  if (const auto* kept = KeptReferrers(id, clsid)) {
    r.reserve(kept->size());
    for (TMapPropertyObjectImp* from : *kept) r.push_back(from->Identity());
  } else {
    for (size_t i = 0; i < links_.InCount(); ++i)
      if (const Link l = links_.In(i); IsReferrer(l, id, clsid)) r.push_back(l.other->Identity());
  }
  return r;
}

size_t TMapPropertyObjectImp::ReferrerCount(int32_t id, const GUID& clsid) {
  std::lock_guard kept_lock(KeptReferrersMutex());
  if (const auto* kept = KeptReferrers(id, clsid)) return kept->size();
  size_t n = 0;
  for (size_t i = 0; i < links_.InCount(); ++i) n += IsReferrer(links_.In(i), id, clsid) ? 1 : 0;
  return n;
}

IPropertyObject* TMapPropertyObjectImp::ReferrerAt(int32_t id, const GUID& clsid, size_t index) {
  std::lock_guard kept_lock(KeptReferrersMutex());
  if (const auto* kept = KeptReferrers(id, clsid)) return index < kept->size() ? (*kept)[index]->Identity() : nullptr;
  for (size_t i = 0; i < links_.InCount(); ++i)
    if (const Link l = links_.In(i); IsReferrer(l, id, clsid) && index-- == 0) return l.other->Identity();
  return nullptr;
}

void TMapPropertyObjectImp::EraseIncoming(size_t index) {
  const int32_t id = links_.In(index).id;
  links_.EraseIn(index);
  if (!extras_) return;
  std::lock_guard kept_lock(KeptReferrersMutex());
  auto& kept = extras_->class_referrers;
  std::erase_if(kept, [id](const ClassReferrers& c) { return c.id == id; });
  for (ClassReferrers& c : kept)
    if (index < c.seen) --c.seen;  // the links after it moved up by one
}

std::vector<std::pair<int32_t, IPropertyObject*>> TMapPropertyObjectImp::Held() const {
  std::vector<std::pair<int32_t, IPropertyObject*>> r;
  for (size_t i = 0; i < links_.InCount(); ++i)
    if (const Link l = links_.In(i); l.counted) r.emplace_back(l.id, l.other->Identity());
  return r;
}

void TMapPropertyObjectImp::AddContainer(TObjectSetImpl* set) {
  if (first_container_ == nullptr)
    first_container_ = set;
  else
    MoreParts().containers.push_back(set);
}

void TMapPropertyObjectImp::RemoveContainer(TObjectSetImpl* set) {
  std::vector<TObjectSetImpl*>* more = extras_ ? &extras_->containers : nullptr;
  if (first_container_ == set) {
    // The next one moves up, so the order the sets took the object in stays.
    first_container_ = nullptr;
    if (more != nullptr && !more->empty()) {
      first_container_ = more->front();
      more->erase(more->begin());
    }
    return;
  }
  if (more == nullptr) return;
  auto it = std::find(more->begin(), more->end(), set);
  if (it != more->end()) more->erase(it);
}

bool TMapPropertyObjectImp::IsContainedIn(const TObjectSetImpl* set) const {
  if (first_container_ == set) return set != nullptr;
  if (first_container_ == nullptr || !extras_) return false;
  const auto& more = extras_->containers;
  return std::find(more.begin(), more.end(), set) != more.end();
}

std::vector<TObjectSetImpl*> TMapPropertyObjectImp::Containers() const {
  std::vector<TObjectSetImpl*> sets;
  if (first_container_ == nullptr) return sets;
  sets.push_back(first_container_);
  if (extras_) sets.insert(sets.end(), extras_->containers.begin(), extras_->containers.end());
  return sets;
}

// Through the outer object's SendPost, so that a class that answers a post
// of its own (or of its aggregate's property) hears the change, under the
// context and notice flag of the write.
void TMapPropertyObjectImp::PostChange(int32_t action, IUnknown* second) {
  Identity()->SendPost(action, 1, 0, second, 0);
}

void TMapPropertyObjectImp::Post(int32_t action, IUnknown* second) {
  if (!extras_ && first_container_ == nullptr) return;  // nobody listens and no set holds it
  if (extras_ && extras_->outer != nullptr) return extras_->outer->Post(action, second);
  // Most posts have no listener at all: find that out without copying.
  bool any = extras_ && !extras_->posts.Empty();
  if (first_container_ != nullptr) any = any || !first_container_->Posts().Empty();
  if (extras_)
    for (TObjectSetImpl* s : extras_->containers) any = any || !s->Posts().Empty();
  if (!any) return;
  ComPtr<IPropertyObject> keep(Identity());
  if (extras_) extras_->posts.Deliver(TModifyPost(action, Identity(), second, Identity()));
  const std::vector<TObjectSetImpl*> containers = Containers();
  std::vector<ComPtr<IPropertyObjectSet>> sets(containers.begin(), containers.end());
  for (auto& s : sets) {
    TObjectSetImpl* impl = static_cast<TObjectSetImpl*>(s.Get());
    impl->Posts().Deliver(TModifyPost(action, Identity(), second, static_cast<IPropertyObjectSet*>(impl)));
  }
}

HRESULT TMapPropertyObjectImp::SendEvent(int32_t code, int32_t, uint32_t, IPropertyObject* object, uint32_t) {
  if (POExecutionContext* ctx = CurrentContext()) ctx->AddEvent(Identity(), code, object);
  if (CurrentNotify()) PostChange(code, object);
  return S_OK;
}

HRESULT TMapPropertyObjectImp::SendPost(int32_t code, int32_t, uint32_t, IUnknown* object, uint32_t) {
  Post(code, object);
  return S_OK;
}

HRESULT TMapPropertyObjectImp::PostInit() { return S_OK; }

HRESULT TMapPropertyObjectImp::DestroyObject(BOOL notify, POExecutionContext* ctx) {
  IPropertyObject* self = Identity();
  if (self != static_cast<IPropertyObject*>(this)) return self->DestroyObject(notify, ctx);
  if (destroyed_) return S_FALSE;
  ComPtr<IPropertyObject> keep(self);
  CurrentContextState state(ctx, notify != 0);
  // Its own references, the references to it, then its sets.
  const std::vector<Link> outgoing = links_.Outgoing();
  for (const Link& l : outgoing) set_Object(l.id, nullptr, notify, ctx, -1);
  // Clearing one link may release the object that holds it, and that object
  // may hold further links here: every referrer is kept alive first.
  std::vector<std::pair<ComPtr<IPropertyObject>, int32_t>> incoming;
  incoming.reserve(links_.InCount());
  for (const Link& l : links_.Incoming()) incoming.emplace_back(ComPtr<IPropertyObject>(l.other->Identity()), l.id);
  // Last link first, as DropLinks does: each leaves from the end of a job's
  // long list, and undoing it puts them back in their first order.
  for (auto l = incoming.rbegin(); l != incoming.rend(); ++l) l->first->set_Object(l->second, nullptr, notify, ctx, -1);
  const std::vector<TObjectSetImpl*> containers = Containers();
  std::vector<ComPtr<IPropertyObjectSet>> sets(containers.begin(), containers.end());
  for (auto& s : sets) {
    auto* impl = static_cast<TObjectSetImpl*>(s.Get());
    if (impl->IsOwnedBy(this))
      impl->flush(notify, ctx);
    else
      impl->erase(self, notify, ctx);
  }
  destroyed_ = true;
  if (ctx != nullptr) {
    ComPtr<IOleUndoUnit> unit;
    yqcom_detail::MakeDestroyedUnit(self, false, &unit);
    ctx->AddUnit(unit.Get());
    ctx->AddEvent(self, kActionDestroyed, nullptr);
  }
  if (notify) PostChange(kActionDestroyed, nullptr);
  return S_OK;
}

HRESULT TMapPropertyObjectImp::CopyObject(IPropertyObject* target, uint32_t, POExecutionContext* ctx) {
  if (target == nullptr) return E_POINTER;
  TMapPropertyObjectFactory* factory = MapFactory(GetMapFactory());
  if (factory == nullptr) return E_UNEXPECTED;
  BOOL notify = CurrentNotify();
  for (int32_t id : factory->PropertyIds()) {
    // Over an aggregating object only the class's own properties are read
    // here, as every property operation does; the rest is the aggregate's
    // to copy.
    TPropertyProxy* p = factory->FindProxy(id, Aggregate() != nullptr);
    if (p == nullptr) continue;
    if (p->IsObjectSet() || id == kPropOwner) continue;
    if (p->IsObjectReference()) {
      ComPtr<IPropertyObject> o;
      if (SUCCEEDED(p->GetOwner(this, &o))) target->set_Object(id, o.Get(), notify, ctx, -1);
      continue;
    }
    // Every element of an array property; a single value is element 0.
    const uint32_t elements = p->GetDims();
    for (uint32_t i = 0; i < elements; ++i) {
      const auto index = static_cast<int32_t>(i);
      TStoredBinValue v;
      if (SUCCEEDED(p->GetValue(this, &v, index)) && v.GetType() != kBinNone)
        target->set_Value(id, v, index, notify, ctx);
    }
  }
  if (IPropertyObject* aggregate = Aggregate()) {
    ComPtr<IPropertyObject> target_agg;
    if (TMapPropertyObjectImp* t = target->GetMapObject(); t && t->Aggregate()) target_agg = t->Aggregate();
    if (target_agg) aggregate->CopyObject(target_agg.Get(), 0, ctx);
  }
  return S_OK;
}

HRESULT TMapPropertyObjectImp::get_Handle(uint32_t* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = handle_;
  return handle_ != 0 ? S_OK : S_FALSE;
}

HRESULT TMapPropertyObjectImp::set_Handle(uint32_t handle) {
  handle_ = handle;
  return S_OK;
}

HRESULT TMapPropertyObjectImp::get_CLSID(GUID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  IPropertyObjectFactory* f = GetMapFactory();
  if (f == nullptr) return E_UNEXPECTED;
  return f->get_CLSID(clsid);
}

HRESULT TMapPropertyObjectImp::is_CLSID(REFCLSID clsid) {
  IPropertyObjectFactory* f = GetMapFactory();
  return f ? f->is_CLSID(clsid) : S_FALSE;
}

HRESULT TMapPropertyObjectImp::is_GUID(REFGUID id) {
  IPropertyObjectFactory* f = GetMapFactory();
  if (f && f->is_GUID(id)) return S_OK;
  if (IPropertyObject* aggregate = Aggregate(); aggregate && aggregate->is_GUID(id) == S_OK) return S_OK;
  return S_FALSE;
}
