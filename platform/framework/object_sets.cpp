/*
 * Implements four kinds of object set behind one interface. Stored and cross-reference sets keep
 * members_ themselves; a referrers set works on the links made to its source, and a class view
 * filters its parent and forwards changes to it. Membership in the first two is kept on both
 * sides, the set listing the member and the member the set, so Holds asks the object instead of
 * searching. Their insert and erase change the lists first, mirror a cross-reference in the
 * member's own set, then record and post, and tell the owners last.
 */
#include "platform/framework/object_sets.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/framework/map_object.h"
#include "platform/framework/undo_units.h"

namespace {

// Iterates over the members a set had when the iterator was made; it holds
// them, so a member dropped meanwhile stays valid until the iterator goes.
class TSnapshotIterator final : public IPropertyObjectIterator {
 public:
  explicit TSnapshotIterator(std::vector<ComPtr<IPropertyObject>> items) : items_(std::move(items)) {}
  bool valid() const override { return pos_ < items_.size(); }
  IPropertyObject* current() const override { return valid() ? items_[pos_].Get() : nullptr; }
  // Answers the member stepped off, or null at the end, where the prefix form answers the one
  // stepped onto. The pointer is not add-referenced and relies on the iterator's hold.
  IPropertyObject* operator++(int) override {
    IPropertyObject* c = current();
    if (valid()) ++pos_;
    return c;
  }
  IPropertyObject* operator++() override {
    if (valid()) ++pos_;
    return current();
  }
  void reset() override { pos_ = 0; }
  IPropertyObjectIterator* clone() const override {
    auto* c = new TSnapshotIterator(items_);
    c->pos_ = pos_;
    return c;
  }

 private:
  std::vector<ComPtr<IPropertyObject>> items_;
  size_t pos_ = 0;
};

HRESULT MakeSet(TObjectSetImpl::Kind kind, IPropertyObjectFactory* factory, TComObject<TObjectSetImpl>** out) {
  return TComObject<TObjectSetImpl>::Create(out, kind, factory);
}

}  // namespace

TObjectSetImpl::TObjectSetImpl(Kind kind, IPropertyObjectFactory* factory)
    : kind_(kind), factory_(factory), posts_(static_cast<IPropertyObjectSet*>(this)) {}

TObjectSetImpl::~TObjectSetImpl() {
  if (kind_ == Kind::kCrossReference) {
    UnlinkAllCrossReferences();
    if (owner_ != nullptr) owner_->RemoveContainer(this);
    return;
  }
  // Empty for referrers sets and class views. The set leaves the member's list before the release,
  // which may destroy the member.
  for (IPropertyObject* m : members_) {
    m->GetMapObject()->RemoveContainer(this);
    m->Release();
  }
}

HRESULT TObjectSetImpl::InternalQueryInterface(REFIID iid, void** ppv) {
  // An id of this class's own that leads from the interface back to the implementation; From
  // relies on it to tell these sets from others.
  if (ppv != nullptr && iid == IID_OF(TObjectSetImpl)) {
    *ppv = this;
    AddRef();
    return S_OK;
  }
  return kv::QueryInterfaceList<IPropertyObjectSet>(this, iid, ppv);
}

TObjectSetImpl* TObjectSetImpl::From(IPropertyObjectSet* set) {
  if (set == nullptr) return nullptr;
  TObjectSetImpl* impl = nullptr;
  if (FAILED(set->QueryInterface(IID_OF(TObjectSetImpl), reinterpret_cast<void**>(&impl))) || impl == nullptr)
    return nullptr;
  impl->Release();  // the caller holds the set
  return impl;
}

void TObjectSetImpl::SetCrossReference(TMapPropertyObjectImp* owner, int32_t id) {
  owner_ = owner;
  id_ = id;
  owner->AddContainer(this);
}

void TObjectSetImpl::SetReferrers(IPropertyObject* source, int32_t code, const GUID& clsid) {
  source_ = source;
  id_ = code;
  clsid_ = clsid;
}

void TObjectSetImpl::SetClassView(IPropertyObjectSet* parent, const GUID& clsid) {
  parent_ = parent;
  clsid_ = clsid;
}

bool TObjectSetImpl::Accepts(IPropertyObject* object) const {
  return clsid_ == GUID_NULL || object->is_GUID(clsid_) == S_OK;
}

// Answers borrowed pointers in set order. Referrers and views are worked out at each call, so a
// change to the source or parent shows in the next one; a view of a view is filtered at each
// level.
std::vector<IPropertyObject*> TObjectSetImpl::Members() {
  std::vector<IPropertyObject*> all;
  switch (kind_) {
    case Kind::kStored:
    case Kind::kCrossReference:
      return members_;
    case Kind::kReferrers:
      return source_->GetMapObject()->ReferrersOfClass(id_, clsid_);
    case Kind::kClassView:
      if (TObjectSetImpl* p = From(parent_.Get())) all = p->Members();
      break;
  }
  std::vector<IPropertyObject*> chosen;
  for (IPropertyObject* o : all)
    if (Accepts(o)) chosen.push_back(o);
  return chosen;
}

// A cross-reference set's owner lists the set too (to hear of its own end),
// but is never one of its members.
bool TObjectSetImpl::Holds(IPropertyObject* object) const {
  TMapPropertyObjectImp* map = object->GetMapObject();
  return map != nullptr && map != owner_ && map->IsContainedIn(this);
}

int32_t TObjectSetImpl::IndexOf(IPropertyObject* object) const {
  if (!Holds(object)) return -1;
  // From the back: a flush erases last-first, and recent members are the
  // ones most often taken out again, so neither walks the whole list.
  auto it = std::find(members_.rbegin(), members_.rend(), object);
  // For the middle one of three members rend() - it is 2, so the answer is 1.
  return it == members_.rend() ? -1 : static_cast<int32_t>(members_.rend() - it) - 1;
}

HRESULT TObjectSetImpl::enumerate(IPropertyObjectIterator** out) {
  if (out == nullptr) return E_POINTER;
  auto m = Members();
  *out = new TSnapshotIterator(std::vector<ComPtr<IPropertyObject>>(m.begin(), m.end()));
  return S_OK;
}

HRESULT TObjectSetImpl::reverse_enumerate(IPropertyObjectIterator** out) {
  if (out == nullptr) return E_POINTER;
  auto m = Members();
  *out = new TSnapshotIterator(std::vector<ComPtr<IPropertyObject>>(m.rbegin(), m.rend()));
  return S_OK;
}

// Counting and indexing read the members in place: callers walk a job's
// members by index, and a copy per call would make every such walk square.
HRESULT TObjectSetImpl::get_at(uint32_t index, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  switch (kind_) {
    case Kind::kStored:
    case Kind::kCrossReference:
      if (index >= members_.size()) return E_INVALIDARG;
      *out = members_[index];
      break;
    case Kind::kReferrers:
      *out = source_->GetMapObject()->ReferrerAt(id_, clsid_, index);
      if (*out == nullptr) return E_INVALIDARG;
      break;
    case Kind::kClassView: {
      // The filtered list is built anew for each call; enumerate filters only once for a whole
      // walk.
      auto m = Members();
      if (index >= m.size()) return E_INVALIDARG;
      *out = m[index];
      break;
    }
  }
  (*out)->AddRef();
  return S_OK;
}

uint32_t TObjectSetImpl::count() {
  switch (kind_) {
    case Kind::kStored:
    case Kind::kCrossReference:
      return static_cast<uint32_t>(members_.size());
    case Kind::kReferrers:
      return static_cast<uint32_t>(source_->GetMapObject()->ReferrerCount(id_, clsid_));
    case Kind::kClassView:
      break;
  }
  return static_cast<uint32_t>(Members().size());
}

HRESULT TObjectSetImpl::contains(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  if (kind_ == Kind::kStored || kind_ == Kind::kCrossReference) return Holds(object) ? S_OK : S_FALSE;
  auto m = Members();
  return std::find(m.begin(), m.end(), object) != m.end() ? S_OK : S_FALSE;
}

void TObjectSetImpl::Reserve(size_t count) {
  // Geometric, as push_back grows: a caller reserving one more each time
  // must not copy the whole set each time.
  if (count > members_.capacity()) members_.reserve(std::max(count, members_.capacity() * 2));
}

// Enters the object on both sides and answers the index really used: -1, or anything beyond the
// size, appends. Callers check Holds first, since nothing here refuses a duplicate.
int32_t TObjectSetImpl::Link(IPropertyObject* object, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) > members_.size()) index = static_cast<int32_t>(members_.size());
  members_.insert(members_.begin() + index, object);
  // Cross-reference members are not counted, so two objects in each other's sets do not keep each
  // other alive.
  if (kind_ == Kind::kStored) object->AddRef();
  object->GetMapObject()->AddContainer(this);
  return index;
}

// Needs a valid index. A stored set's release here may be the last one, so a caller that goes on
// using the object must hold it, as erase does.
void TObjectSetImpl::Unlink(int32_t at) {
  IPropertyObject* object = members_[static_cast<size_t>(at)];
  members_.erase(members_.begin() + at);
  object->GetMapObject()->RemoveContainer(this);
  if (kind_ == Kind::kStored) object->Release();
}

// Finds the set at the member's end of the relation, the one it answers for the same property id.
// Null when it answers none, one of another kind, or this very set; the change then stays on one
// side.
TObjectSetImpl* TObjectSetImpl::PeerSet(IPropertyObject* member) {
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(member->get_Members(id_, nullptr, &set)) || !set) return nullptr;
  TObjectSetImpl* peer = From(set.Get());
  return peer && peer->kind_ == Kind::kCrossReference && peer != this ? peer : nullptr;
}

// Runs once the lists have changed, with the index the member took or left. A cross-reference
// change is entered as a change of property id_ on both objects, a stored one as an insertion or
// erasure of the member. The peer's half gets no undo unit of its own.
void TObjectSetImpl::Record(IPropertyObject* member, bool inserted, int32_t index, BOOL notify,
                            POExecutionContext* ctx) {
  IPropertyObject* owner = owner_ ? owner_->Identity() : nullptr;
  int32_t action = inserted ? kActionInserted : kActionErased;
  if (ctx != nullptr) {
    ComPtr<IOleUndoUnit> unit;
    yqcom_detail::MakeMembershipUnit(this, member, inserted, index, &unit);
    ctx->AddUnit(unit.Get());
    if (owner != nullptr) {
      ctx->AddEvent(owner, id_, nullptr);
      ctx->AddEvent(member, id_, nullptr);
    } else {
      ctx->AddEvent(member, action, nullptr);
    }
  }
  if (notify) posts_.Deliver(TModifyPost(action, member, owner, static_cast<IPropertyObjectSet*>(this)));
}

// A referrers set turns the insertion into a write of the object's own reference, where the index
// has no say. A class view passes the index on unchanged, so it counts places in the parent, not
// in the view.
HRESULT TObjectSetImpl::insert(IPropertyObject* object, BOOL notify, POExecutionContext* ctx, int32_t index) {
  if (object == nullptr) return E_POINTER;
  // Listeners and handlers run before this returns and may drop the last outside reference to the
  // set.
  ComPtr<IPropertyObjectSet> keep(this);
  switch (kind_) {
    case Kind::kReferrers:
      if (!Accepts(object)) return E_INVALIDARG;
      return object->set_Object(id_, source_.Get(), notify, ctx, -1);
    case Kind::kClassView:
      if (!Accepts(object)) return E_INVALIDARG;
      return parent_->insert(object, notify, ctx, index);
    case Kind::kStored:
    case Kind::kCrossReference:
      break;
  }
  if (Holds(object)) return S_FALSE;
  if (kind_ == Kind::kCrossReference) {
    // ObjectGone clears the owner, so a set that outlives its owner refuses new members.
    if (owner_ == nullptr) return E_UNEXPECTED;
    // Holds does not count the owner as a member, so an owner let in here could not be found or
    // erased again.
    if (object->GetMapObject() == owner_) return E_INVALIDARG;
  }
  const int32_t at = Link(object, index);
  TObjectSetImpl* changed_peer = nullptr;
  if (kind_ == Kind::kCrossReference) {
    IPropertyObject* owner = owner_->Identity();
    if (TObjectSetImpl* peer = PeerSet(object); peer && !peer->Holds(owner)) {
      // Linked directly, because insert on the peer would record a second undo unit and tell both
      // owners twice. Inserting B into A's set at 0 puts B first there and A last in B's set.
      peer->Link(owner, -1);
      changed_peer = peer;
      if (notify)
        peer->posts_.Deliver(TModifyPost(kActionInserted, owner, object, static_cast<IPropertyObjectSet*>(peer)));
    }
  }
  Record(object, true, at, notify, ctx);
  TellOwners(changed_peer, notify, ctx);
  return S_OK;
}

// Enters a member without context or notice. For a referrers set the member's own link is written,
// through LoadLink where the object has the map base and through set_Object otherwise.
HRESULT TObjectSetImpl::LoadMember(IPropertyObject* object) {
  if (object == nullptr) return E_POINTER;
  if (kind_ != Kind::kReferrers) return insert(object, 0, nullptr, -1);
  if (!Accepts(object)) return E_INVALIDARG;
  if (TMapPropertyObjectImp* m = object->GetMapObject()) return m->LoadLink(id_, source_.Get());
  return object->set_Object(id_, source_.Get(), 0, nullptr, -1);
}

void TObjectSetImpl::TellOwners(TObjectSetImpl* peer, BOOL notify, POExecutionContext* ctx) {
  if (kind_ != Kind::kCrossReference) return;
  // What an owner derives from its set may change now; writes without
  // context and notice (a load) leave the stored values as they are.
  if (ctx == nullptr && !notify) return;
  // The first owner's handler may cause the peer set to be let go before its own owner is told.
  ComPtr<IPropertyObjectSet> keep_peer(peer);
  if (owner_ != nullptr) owner_->OnHeldSetChanged(id_, notify, ctx);
  if (peer != nullptr && peer->owner_ != nullptr) peer->owner_->OnHeldSetChanged(peer->id_, notify, ctx);
}

// Answers S_FALSE and records nothing when the object is no member. Leaving a referrers set means
// clearing the object's reference to the source.
HRESULT TObjectSetImpl::erase(IPropertyObject* object, BOOL notify, POExecutionContext* ctx) {
  if (object == nullptr) return E_POINTER;
  ComPtr<IPropertyObjectSet> keep(this);
  switch (kind_) {
    case Kind::kReferrers:
      if (contains(object) != S_OK) return S_FALSE;
      return object->set_Object(id_, nullptr, notify, ctx, -1);
    case Kind::kClassView:
      if (contains(object) != S_OK) return S_FALSE;
      return parent_->erase(object, notify, ctx);
    case Kind::kStored:
    case Kind::kCrossReference:
      break;
  }
  int32_t at = IndexOf(object);
  if (at < 0) return S_FALSE;
  // Unlink may give up the last reference, yet the peer lookup, the undo unit and the post still
  // need the object.
  ComPtr<IPropertyObject> hold(object);
  Unlink(at);
  TObjectSetImpl* changed_peer = nullptr;
  if (kind_ == Kind::kCrossReference && owner_ != nullptr) {
    IPropertyObject* owner = owner_->Identity();
    if (TObjectSetImpl* peer = PeerSet(object)) {
      int32_t peer_at = peer->IndexOf(owner);
      if (peer_at >= 0) {
        peer->Unlink(peer_at);
        changed_peer = peer;
        if (notify)
          peer->posts_.Deliver(TModifyPost(kActionErased, owner, object, static_cast<IPropertyObjectSet*>(peer)));
      }
    }
  }
  Record(object, false, at, notify, ctx);
  TellOwners(changed_peer, notify, ctx);
  return S_OK;
}

// Works from a held copy, since each erase changes the list. Going last to first, {a, b, c} leaves
// with recorded indexes 2, 1 and 0, each the member's place in the full set. Answers S_OK whatever
// the single erases answer.
HRESULT TObjectSetImpl::flush(BOOL notify, POExecutionContext* ctx) {
  ComPtr<IPropertyObjectSet> keep(this);
  auto members = Members();
  std::vector<ComPtr<IPropertyObject>> held(members.begin(), members.end());
  for (auto it = held.rbegin(); it != held.rend(); ++it) erase(it->Get(), notify, ctx);
  return S_OK;
}

// Answers the first match in set order, add-referenced, or S_FALSE for none. Members whose key
// cannot be read are passed over; insert does not check keys, so several members may share one.
HRESULT TObjectSetImpl::find_by_key(const yq_com::bin_value& key, IPropertyObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  int32_t key_id = key_id_ != 0 ? key_id_ : kPropKey;
  TStoredBinValue wanted(key);
  const auto matches = [&](IPropertyObject* m) {
    TStoredBinValue v;
    if (FAILED(m->get_Value(key_id, &v, 0)) || !wanted.SameAs(v)) return false;
    *out = m;
    m->AddRef();
    return true;
  };
  // A stored set is searched in place, by index: a class collection is
  // asked for every point whose position names a unit or system, and
  // reading a key changes no set.
  if (kind_ == Kind::kStored || kind_ == Kind::kCrossReference) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (matches(members_[i])) return S_OK;
    return S_FALSE;
  }
  for (IPropertyObject* m : Members())
    if (matches(m)) return S_OK;
  return S_FALSE;
}

// Makes a live view, not a copy: later changes to this set show in it, and inserting or erasing
// through it acts on this set.
HRESULT TObjectSetImpl::get_members_of_class(REFCLSID clsid, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<TObjectSetImpl>* view = nullptr;
  HRESULT hr = MakeSet(Kind::kClassView, factory_.Get(), &view);
  if (FAILED(hr)) return hr;
  view->SetClassView(this, clsid);
  *out = view;
  return S_OK;
}

HRESULT TObjectSetImpl::get_factory(IPropertyObjectFactory** out) {
  if (out == nullptr) return E_POINTER;
  *out = factory_.Get();
  if (*out == nullptr) return S_FALSE;
  (*out)->AddRef();
  return S_OK;
}

// Ends each pair without undo, events or posts. Cross-reference members are uncounted, so taking
// them out of the lists needs no release.
void TObjectSetImpl::UnlinkAllCrossReferences() {
  if (owner_ == nullptr) return;
  IPropertyObject* owner = owner_->Identity();
  auto members = members_;
  for (IPropertyObject* m : members) {
    if (TObjectSetImpl* peer = PeerSet(m)) {
      // Has to come before RemoveContainer(peer): IndexOf first asks the owner whether the peer
      // holds it, and once the owner had forgotten the peer it would answer -1 and leave the
      // owner's address in the peer's list.
      int32_t at = peer->IndexOf(owner);
      if (at >= 0) {
        peer->members_.erase(peer->members_.begin() + at);
      }
      owner_->RemoveContainer(peer);
    }
    m->GetMapObject()->RemoveContainer(this);
  }
  members_.clear();
}

// Takes an object that is going away out of the set, as its owner or as a member. Nothing is
// released, recorded or posted, and a member's own list of sets is left as it is.
void TObjectSetImpl::ObjectGone(TMapPropertyObjectImp* object) {
  if (kind_ == Kind::kCrossReference && owner_ == object) {
    // The owner's own vectors are still intact while it is destroyed.
    UnlinkAllCrossReferences();
    owner_ = nullptr;
    return;
  }
  IPropertyObject* gone = object;
  if (!Holds(gone)) return;
  auto it = std::find(members_.begin(), members_.end(), gone);
  if (it != members_.end()) members_.erase(it);
}

HRESULT KVCoCreatePropertyObjectSet(IPropertyObjectFactory* factory, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TObjectSetImpl>* set = nullptr;
  HRESULT hr = MakeSet(TObjectSetImpl::Kind::kStored, factory, &set);
  *out = set;
  return hr;
}

HRESULT KVCoCreateFastPropertyObjectSet(BOOL, IPropertyObjectSet** out) {
  return KVCoCreatePropertyObjectSet(nullptr, out);
}

// The key id only tells find_by_key which property to compare; no index is built, and a lookup
// still walks the members.
HRESULT KVCoCreateMapPropertyObjectSet(IPropertyObjectFactory* factory, BOOL, int32_t key_id, BOOL,
                                       IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  TComObject<TObjectSetImpl>* set = nullptr;
  HRESULT hr = MakeSet(TObjectSetImpl::Kind::kStored, factory, &set);
  if (set) set->SetKey(key_id != 0 ? key_id : kPropKey);
  *out = set;
  return hr;
}

// Only the owner and the property id matter here. The set starts empty and pairs with the
// cross-reference set each member answers for the same id.
HRESULT KVCoCreateXRefPropertyObjectSet(IPropertyObject* owner, int32_t id, int32_t, BOOL, BOOL,
                                        IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (owner == nullptr) return E_INVALIDARG;
  TComObject<TObjectSetImpl>* set = nullptr;
  HRESULT hr = MakeSet(TObjectSetImpl::Kind::kCrossReference, nullptr, &set);
  if (FAILED(hr)) return hr;
  set->SetCrossReference(owner->GetMapObject(), id);
  *out = set;
  return S_OK;
}

// Copies no members: the set asks the object for its referrers at each call. A null clsid admits
// any class.
HRESULT KVCoCreateReferrersSet(IPropertyObject* object, int32_t code, const GUID* clsid, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (object == nullptr) return E_INVALIDARG;
  TComObject<TObjectSetImpl>* set = nullptr;
  HRESULT hr = MakeSet(TObjectSetImpl::Kind::kReferrers, nullptr, &set);
  if (FAILED(hr)) return hr;
  set->SetReferrers(object, code, clsid ? *clsid : GUID_NULL);
  *out = set;
  return S_OK;
}

// Asks a factory that holds its own set first and passes on its answer. Otherwise one set per
// class is made at the first request and shared by later ones.
HRESULT KVCoGetClassCollection(REFCLSID clsid, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IPropertyObjectFactory* factory = KVFindPropertyObjectFactory(clsid);
  if (factory != nullptr) {
    ComPtr<IPropertyObjectSetHolder> holder;
    if (SUCCEEDED(factory->QueryInterface(IID_OF(IPropertyObjectSetHolder), holder.AsVoidOut())) && holder)
      return holder->GetObjectSet(out);
  }
  // Never destroyed: collections live as long as the process, and their
  // members' code may sit in modules that outlive static destruction.
  static auto* mutex = new std::mutex;
  static auto* collections = new std::unordered_map<GUID, ComPtr<IPropertyObjectSet>>;
  // Held while the set is made too, so that two threads asking first for one class get the same
  // set.
  std::lock_guard lock(*mutex);
  auto& slot = (*collections)[clsid];
  if (!slot) {
    HRESULT hr = KVCoCreateMapPropertyObjectSet(factory, 1, kPropKey, 1, &slot);
    if (FAILED(hr)) return hr;
  }
  *out = slot.Get();
  (*out)->AddRef();
  return S_OK;
}
