#include "platform/framework/objstore/copy_objects.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/framework/objstore/object_graph.h"

using namespace objstore;

HRESULT CopyObjectFields(IPropertyObject* dest, IPropertyObject* src, BOOL with_references, POExecutionContext* ctx) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  for (int32_t id : PropertyIdsOf(src)) {
    if (IsSetProperty(src, id) || id == kPropOwner) continue;
    if (IsReferenceProperty(src, id)) {
      if (!with_references) continue;
      ComPtr<IPropertyObject> target;
      if (SUCCEEDED(src->get_Object(id, &target, 0)) && target) dest->set_Object(id, target.Get(), 0, ctx, -1);
      continue;
    }
    uint32_t count = 1;
    if (FAILED(src->get_ValueDims(id, &count))) continue;
    for (uint32_t i = 0; i < count; ++i) {
      TStoredBinValue v;
      if (FAILED(src->get_Value(id, &v, static_cast<int32_t>(i))) || v.GetType() == kBinNone) break;
      if (src->IsValidValue(id, v, static_cast<int32_t>(i)) == KV_E_READ_ONLY) break;
      if (FAILED(dest->set_Value(id, v, static_cast<int32_t>(i), 0, ctx))) break;
    }
  }
  return S_OK;
}

namespace {

class Copier {
 public:
  Copier(BOOL deep, IObjectFilter* filter, TObjectCopier* copier) : deep_(deep), filter_(filter), copier_(copier) {}

  HRESULT Run(IPropertyObjectSet* dest, IPropertyObjectSet* src) {
    auto roots = MembersOf(src);
    for (auto& r : roots) Gather(Identity(r.Get()));
    for (auto& r : roots) {
      IPropertyObject* root = Identity(r.Get());
      if (copies_.count(root)) continue;
      HRESULT hr = CopyTree(root, nullptr);
      if (FAILED(hr)) return hr;
      dest->insert(copies_[root].Get(), 0, nullptr, -1);
    }
    if (deep_) {
      for (size_t i = 0; i < order_.size(); ++i) {
        HRESULT hr = CopyReferenced(dest, order_[i]);
        if (FAILED(hr)) return hr;
      }
    }
    for (IPropertyObject* orig : order_) Repoint(orig, copies_[orig].Get());
    return S_OK;
  }

  void Tell(TCopiedObjects* copied) const {
    copied->copies.clear();
    for (const auto& [orig, copy] : copies_) copied->copies.emplace(orig, copy.Get());
    copied->held = source_;
  }

 private:
  bool Accepts(IPropertyObject* o) { return filter_ == nullptr || filter_->Test(o) == kFilterAccepts; }

  // What o holds: its owned members, then what hangs on it through other
  // holding links (a point's codes), each with the link that holds it.
  static std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> HeldBy(IPropertyObject* o) {
    std::vector<std::pair<int32_t, ComPtr<IPropertyObject>>> held;
    for (auto& m : MembersOf(o, kPropOwner)) held.emplace_back(kPropOwner, m);
    for (auto& h : HeldThroughLinks(o)) held.push_back(std::move(h));
    return held;
  }

  // Everything the source objects hold, accepted or not.
  void Gather(IPropertyObject* o) {
    if (!source_.insert(o).second) return;
    for (auto& [id, m] : HeldBy(o)) Gather(Identity(m.Get()));
  }

  HRESULT CopyTree(IPropertyObject* orig, IPropertyObject* owner_copy, int32_t held_through = kPropOwner) {
    ComPtr<IPropertyObject> copy;
    if (copier_ != nullptr) copy = (*copier_)(orig);
    if (!copy) {
      ComPtr<IPropertyObjectFactory> factory;
      CLSID clsid{};
      if (FAILED(orig->get_CLSID(&clsid))) return E_UNEXPECTED;
      HRESULT hr = KVGetPropertyObjectFactory(clsid, &factory);
      if (FAILED(hr) || !factory) return FAILED(hr) ? hr : REGDB_E_CLASSNOTREG;
      hr = KVCreatePropertyObject(factory.Get(), nullptr, &copy);
      if (FAILED(hr)) return hr;
      CopyObjectFields(copy.Get(), orig, 0, nullptr);
      if (owner_copy != nullptr) copy->set_Object(held_through, owner_copy, 0, nullptr, -1);
    }
    copies_[orig] = Identity(copy.Get());
    order_.push_back(orig);
    for (auto& [id, m] : HeldBy(orig)) {
      IPropertyObject* member = Identity(m.Get());
      if (copies_.count(member) || !Accepts(member)) continue;
      HRESULT hr = CopyTree(member, copies_[orig].Get(), id);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  std::vector<IPropertyObject*> Linked(IPropertyObject* orig) {
    std::vector<IPropertyObject*> linked;
    for (int32_t id : PropertyIdsOf(orig)) {
      if (id == kPropOwner) continue;
      if (IsSetProperty(orig, id)) {
        for (auto& m : MembersOf(orig, id)) linked.push_back(Identity(m.Get()));
      } else if (IsReferenceProperty(orig, id)) {
        ComPtr<IPropertyObject> t;
        if (SUCCEEDED(orig->get_Object(id, &t, 0)) && t) linked.push_back(Identity(t.Get()));
      }
    }
    return linked;
  }

  HRESULT CopyReferenced(IPropertyObjectSet* dest, IPropertyObject* orig) {
    for (IPropertyObject* x : Linked(orig)) {
      if (copies_.count(x) || !Accepts(x)) continue;
      kept_.emplace_back(x);
      HRESULT hr = CopyTree(x, nullptr);
      if (FAILED(hr)) return hr;
      dest->insert(copies_[x].Get(), 0, nullptr, -1);
    }
    return S_OK;
  }

  // What a copy refers to instead of the original's target; null: nothing.
  IPropertyObject* Mapped(IPropertyObject* target) {
    target = Identity(target);
    if (auto it = copies_.find(target); it != copies_.end()) return it->second.Get();
    return source_.count(target) ? nullptr : target;
  }

  void Repoint(IPropertyObject* orig, IPropertyObject* copy) {
    for (int32_t id : PropertyIdsOf(orig)) {
      if (id == kPropOwner) continue;
      if (IsSetProperty(orig, id)) {
        ComPtr<IPropertyObjectSet> set;
        if (FAILED(copy->get_Members(id, nullptr, &set)) || !set) continue;
        // A member view takes a member by re-pointing the member's own
        // link: only a copy may be re-pointed, never an original.
        const bool view = IsMemberView(set.Get());
        for (auto& m : MembersOf(orig, id)) {
          IPropertyObject* mapped = Mapped(m.Get());
          if (mapped != nullptr && (!view || mapped != Identity(m.Get()))) set->insert(mapped, 0, nullptr, -1);
        }
      } else if (IsReferenceProperty(orig, id)) {
        ComPtr<IPropertyObject> t;
        if (FAILED(orig->get_Object(id, &t, 0)) || !t) {
          // A link that holds only a name nothing answered (an antenna the
          // job names but does not hold) keeps that name in the copy.
          TStoredBinValue name;
          if (orig->get_Value(id, &name, 0) == S_OK && name.GetType() == kBinText)
            copy->set_Value(id, name, 0, 0, nullptr);
          continue;
        }
        if (IPropertyObject* mapped = Mapped(t.Get()))
          copy->set_Object(id, mapped, 0, nullptr, -1);
        else
          copy->set_Object(id, nullptr, 0, nullptr, -1);
      }
    }
  }

  BOOL deep_;
  IObjectFilter* filter_;
  TObjectCopier* copier_;
  std::unordered_set<IPropertyObject*> source_;
  std::unordered_map<IPropertyObject*, ComPtr<IPropertyObject>> copies_;
  std::vector<IPropertyObject*> order_;
  std::vector<ComPtr<IPropertyObject>> kept_;
};

}  // namespace

HRESULT CopyObjects(IPropertyObjectSet* dest, IPropertyObjectSet* src, BOOL deep, IObjectFilter* filter,
                    TObjectCopier* copier, TCopiedObjects* copied) {
  if (dest == nullptr || src == nullptr) return E_POINTER;
  Copier copy(deep, filter, copier);
  const HRESULT hr = copy.Run(dest, src);
  if (copied != nullptr) copy.Tell(copied);
  return hr;
}
