/*
 * Walks the property object graph: resolves an aggregate to its outer object, gathers property ids
 * from class factories, and takes snapshots of set members and of what hangs on an object. Most
 * functions keep no state and ask the object or its factory anew at each call. PropertyTable is
 * the exception: it runs PropertyIdsOf and the flag tests on the first object of a class and
 * answers later ones from its map.
 */
#include "platform/framework/objstore/object_graph.h"

#include <algorithm>

#include "platform/framework/object_sets.h"

namespace objstore {

IPropertyObject* Identity(IPropertyObject* o) {
  if (o == nullptr) return nullptr;
  TMapPropertyObjectImp* m = o->GetMapObject();
  return m != nullptr ? m->Identity() : o;
}

namespace {
// Stops at the first index the factory doesn't answer with S_OK. Ids already listed are passed
// over: class ids 5, 7 and aggregate ids 7, 9 give 5, 7, 9.
void AppendIds(IPropertyObjectFactory* f, std::vector<int32_t>& ids) {
  if (f == nullptr) return;
  int32_t id = 0;
  for (uint32_t i = 0; f->EnumerateProp(i, &id) == S_OK; ++i)
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}
}  // namespace

std::vector<int32_t> PropertyIdsOf(IPropertyObject* o) {
  std::vector<int32_t> ids;
  AppendIds(o->GetMapFactory(), ids);
  if (TMapPropertyObjectImp* m = o->GetMapObject())
    if (IPropertyObject* agg = m->GetAggregate(0)) AppendIds(agg->GetMapFactory(), ids);
  return ids;
}

// The list holds its own references, so a caller may change the set while walking it. A null set
// or a failed enumeration gives an empty list, not an error.
std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObjectSet* set) {
  std::vector<ComPtr<IPropertyObject>> members;
  if (set == nullptr) return members;
  IPropertyObjectIterator* it = nullptr;
  if (FAILED(set->enumerate(&it)) || it == nullptr) return members;
  for (; it->valid(); (*it)++)
    if (IPropertyObject* m = it->current()) members.emplace_back(m);
  // The iterator isn't reference counted; the caller of enumerate owns it.
  delete it;
  return members;
}

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id) {
  ComPtr<IPropertyObjectSet> set;
  if (FAILED(o->get_Members(id, nullptr, &set))) return {};
  return MembersOf(set.Get());
}

std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> HeldThroughLinks(IPropertyObject* o) {
  std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> held;
  TMapPropertyObjectImp* m = Identity(o)->GetMapObject();
  if (m == nullptr) return held;
  auto take = [&](TMapPropertyObjectImp* x) {
    for (auto& [id, member] : x->Held())
      if (id != kPropOwner) held.emplace_back(id, member);
  };
  take(m);
  // The test against m keeps links from being listed twice when the aggregate answers with the
  // same map object.
  if (IPropertyObject* agg = m->GetAggregate(0))
    if (TMapPropertyObjectImp* a = agg->GetMapObject(); a != nullptr && a != m) take(a);
  return held;
}

bool IsMemberView(IPropertyObjectSet* set) {
  TObjectSetImpl* impl = TObjectSetImpl::From(set);
  return impl != nullptr && impl->kind() == TObjectSetImpl::Kind::kReferrers;
}

bool IsSetProperty(IPropertyObject* o, int32_t id) { return (o->get_value_flags(id) & kPropFlagSet) != 0; }

// A property flagged both object and set counts as a set, never as a reference.
bool IsReferenceProperty(IPropertyObject* o, int32_t id) {
  const uint32_t flags = o->get_value_flags(id);
  return (flags & kPropFlagObject) != 0 && (flags & kPropFlagSet) == 0;
}

bool KeepsOwnCollection(IPropertyObject* o) {
  IPropertyObjectFactory* f = o->GetMapFactory();
  if (f == nullptr) return false;
  ComPtr<IPropertyObjectSetHolder> holder;
  return SUCCEEDED(f->QueryInterface(IID_OF(IPropertyObjectSetHolder), holder.AsVoidOut())) && holder;
}

const ClassProperties& PropertyTable::Of(IPropertyObject* o) {
  TMapPropertyObjectImp* m = o->GetMapObject();
  IPropertyObject* agg = m != nullptr ? m->GetAggregate(0) : nullptr;
  // Objects of one class can differ in their aggregate and so in their ids, hence both factories
  // form the key.
  const auto key = std::make_pair(o->GetMapFactory(), agg != nullptr ? agg->GetMapFactory() : nullptr);
  auto it = classes_.find(key);
  if (it != classes_.end()) return it->second;
  ClassProperties c;
  c.ids = PropertyIdsOf(o);
  for (int32_t id : c.ids)
    c.kinds.push_back(IsSetProperty(o, id)         ? ClassProperties::kSet
                      : IsReferenceProperty(o, id) ? ClassProperties::kReference
                                                   : ClassProperties::kValue);
  // Map nodes stay put, so references handed out earlier survive later insertions.
  return classes_.emplace(key, std::move(c)).first->second;
}

bool ClassIdOf(IPropertyObject* o, CLSID* clsid) { return SUCCEEDED(o->get_CLSID(clsid)); }

}  // namespace objstore
