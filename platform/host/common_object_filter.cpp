#include "platform/host/common_object_filter.h"

#include <algorithm>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/map_object.h"

namespace {

// Ownership chains are short; the bound only stops a broken one.
constexpr int kMaxOwnerDepth = 256;

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  ComPtr<IUnknown> ia;
  ComPtr<IUnknown> ib;
  a->QueryInterface(IID_IUnknown, ia.AsVoidOut());
  b->QueryInterface(IID_IUnknown, ib.AsVoidOut());
  return ia && ia.Get() == ib.Get();
}

ComPtr<IPropertyObject> OwnerOf(IPropertyObject* object) {
  ComPtr<IPropertyObject> owner;
  if (object->IsValidProperty(kPropOwner) != S_OK) return nullptr;
  if (FAILED(object->get_Object(kPropOwner, &owner, 0))) return nullptr;
  return owner;
}

// The property ids of an object: its class's and its aggregate's.
std::vector<int32_t> PropertyIdsOf(IPropertyObject* object) {
  std::vector<int32_t> ids;
  auto add_from = [&ids](IPropertyObjectFactory* factory) {
    if (factory == nullptr) return;
    int32_t id = 0;
    for (uint32_t i = 0; factory->EnumerateProp(i, &id) == S_OK; ++i)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  add_from(object->GetMapFactory());
  if (TMapPropertyObjectImp* map = object->GetMapObject())
    if (IPropertyObject* aggregate = map->GetAggregate(0)) add_from(aggregate->GetMapFactory());
  return ids;
}

class TCommonObjectFilter : public TComObjectRoot, public IObjectFilter {
 public:
  TCommonObjectFilter(IPropertyObjectSet* set, bool related, bool skip_disabled)
      : set_(set), related_(related), skip_disabled_(skip_disabled) {}
  virtual ~TCommonObjectFilter() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }

  HRESULT Test(IPropertyObject* object) override {
    if (object == nullptr) return kFilterRejects;
    if (skip_disabled_ && IsDisabled(object)) return kFilterRejects;
    if (!set_) return kFilterAccepts;
    if (set_->contains(object) == S_OK) return kFilterAccepts;
    if (!related_) return kFilterRejects;
    return IsOwnedByMember(object) || IsReferencedByMember(object) ? kFilterAccepts : kFilterRejects;
  }

 private:
  static bool IsDisabled(IPropertyObject* object) {
    ComPtr<IPropertyObject> owner = OwnerOf(object);
    for (int depth = 0; owner && depth < kMaxOwnerDepth; ++depth) {
      ComPtr<IObjectEnabler> enabler;
      if (SUCCEEDED(owner->QueryInterface(IID_OF(IObjectEnabler), enabler.AsVoidOut())) && enabler)
        return enabler->get_EnableObject(object) == S_FALSE;
      owner = OwnerOf(owner.Get());
    }
    return false;
  }

  bool IsOwnedByMember(IPropertyObject* object) const {
    ComPtr<IPropertyObject> owner = OwnerOf(object);
    for (int depth = 0; owner && depth < kMaxOwnerDepth; ++depth) {
      if (set_->contains(owner.Get()) == S_OK) return true;
      owner = OwnerOf(owner.Get());
    }
    return false;
  }

  bool IsReferencedByMember(IPropertyObject* object) const {
    const uint32_t n = set_->count();
    for (uint32_t i = 0; i < n; ++i) {
      ComPtr<IPropertyObject> member;
      if (FAILED(set_->get_at(i, &member)) || !member) continue;
      if (Refers(member.Get(), object)) return true;
    }
    return false;
  }

  static bool Refers(IPropertyObject* from, IPropertyObject* object) {
    for (int32_t id : PropertyIdsOf(from)) {
      if (id == kPropOwner) continue;
      const uint32_t flags = from->get_value_flags(id);
      if (flags & kPropFlagSet) {
        ComPtr<IPropertyObjectSet> members;
        if (SUCCEEDED(from->get_Members(id, nullptr, &members)) && members && members->contains(object) == S_OK)
          return true;
      } else if (flags & kPropFlagObject) {
        ComPtr<IPropertyObject> target;
        if (SUCCEEDED(from->get_Object(id, &target, 0)) && SameObject(target.Get(), object)) return true;
      }
    }
    return false;
  }

  ComPtr<IPropertyObjectSet> set_;
  bool related_;
  bool skip_disabled_;
};

}  // namespace

HRESULT KVCoCreateCommonObjectFilter(IObjectFilter** out, IPropertyObjectSet* set, bool related, bool skip_disabled,
                                     bool, IUnknown*) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<TCommonObjectFilter>* filter = nullptr;
  HRESULT hr = TComObject<TCommonObjectFilter>::Create(&filter, set, related, skip_disabled);
  *out = filter;
  return hr;
}
