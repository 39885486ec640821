#include "tools/kvhost/job_subset.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/framework/object_sets.h"
#include "platform/framework/objstore/object_graph.h"
#include "tools/kvhost/property_ids.h"

namespace kvhost {

namespace {

using objstore::Identity;

// What the object holds: its members and what hangs on it through another
// holding link. They go wherever it goes.
std::vector<IPropertyObject*> HeldBy(IPropertyObject* object) {
  std::vector<IPropertyObject*> held;
  for (const auto& member : objstore::MembersOf(object, kPropOwner)) held.push_back(Identity(member.Get()));
  for (const auto& [id, member] : objstore::HeldThroughLinks(object)) held.push_back(Identity(member.Get()));
  return held;
}

// A set made of the objects that refer to its owner (a layer's points), or
// of the objects of a class among another set's: it follows from them, and
// none of them is needed to read its owner.
bool IsView(IPropertyObjectSet* set) {
  const TObjectSetImpl* impl = TObjectSetImpl::From(set);
  return impl != nullptr &&
         (impl->kind() == TObjectSetImpl::Kind::kReferrers || impl->kind() == TObjectSetImpl::Kind::kClassView);
}

class Closure {
 public:
  explicit Closure(IPropertyObject* job) : job_(Identity(job)) {
    // Every object the job holds, at any depth, with its holder.
    std::vector<IPropertyObject*> walk{job_};
    while (!walk.empty()) {
      IPropertyObject* holder = walk.back();
      walk.pop_back();
      for (IPropertyObject* held : HeldBy(holder))
        if (held != job_ && holder_.emplace(held, holder).second) walk.push_back(held);
    }
  }

  void Choose(IObjectFilter* chosen) {
    for (const auto& [object, holder] : holder_)
      if (chosen->Test(object) == kFilterAccepts) Add(object);
  }

  void Complete() {
    while (!pending_.empty()) {
      IPropertyObject* object = pending_.back();
      pending_.pop_back();
      for (IPropertyObject* held : HeldBy(object)) Add(held);
      const objstore::ClassProperties& properties = properties_.Of(object);
      for (size_t k = 0; k < properties.ids.size(); ++k) {
        const int32_t id = properties.ids[k];
        if (id == kPropOwner) continue;
        if (properties.kinds[k] == objstore::ClassProperties::kReference) {
          ComPtr<IPropertyObject> target;
          if (SUCCEEDED(object->get_Object(id, &target, 0)) && target) Add(Identity(target.Get()));
        } else if (properties.kinds[k] == objstore::ClassProperties::kSet) {
          ComPtr<IPropertyObjectSet> set;
          if (FAILED(object->get_Members(id, nullptr, &set)) || !set || IsView(set.Get())) continue;
          for (const auto& member : objstore::MembersOf(set.Get())) Add(Identity(member.Get()));
        }
      }
    }
  }

  HRESULT Into(TComPropertyObjectSet* subset) const {
    *subset = TComPropertyObjectSet::NewObj(1, false);
    for (IPropertyObject* object : taken_)
      if (HRESULT hr = subset->insert(object, false); FAILED(hr)) return hr;
    return S_OK;
  }

 private:
  // The object with what holds it, up to the job; nothing outside the job.
  void Add(IPropertyObject* object) {
    for (auto at = holder_.find(object); at != holder_.end() && taken_.insert(object).second;
         object = at->second, at = holder_.find(object))
      pending_.push_back(object);
  }

  IPropertyObject* job_;
  std::unordered_map<IPropertyObject*, IPropertyObject*> holder_;
  std::unordered_set<IPropertyObject*> taken_;
  std::vector<IPropertyObject*> pending_;
  objstore::PropertyTable properties_;
};

}  // namespace

HRESULT JobSubset(IPropertyObject* job, IObjectFilter* chosen, TComPropertyObjectSet* subset) {
  if (job == nullptr || chosen == nullptr || subset == nullptr) return E_POINTER;
  Closure closure(job);
  closure.Choose(chosen);
  closure.Complete();
  return closure.Into(subset);
}

}  // namespace kvhost
