#include "platform/host/objects/host_kinematic_links.h"

#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/property_proxy.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropPoint = 2;
constexpr int32_t kPropEpochElement = 3;  // on an epoch object: element + 1
constexpr int32_t kPropBase = 55;
constexpr int32_t kPropRover = 56;
constexpr int32_t kPropRun = 57;
constexpr int32_t kPropRayElement = 58;
constexpr int32_t kPropEpochs = 61;

ComPtr<IPropertyObject> Linked(IPropertyObject* o, int32_t id) {
  ComPtr<IPropertyObject> target;
  if (o != nullptr) o->get_Object(id, &target, 0);
  return target;
}

ComPtr<IPropertyObjectSet> MembersOf(IPropertyObject* o, int32_t id) {
  ComPtr<IPropertyObjectSet> set;
  if (o == nullptr || FAILED(o->get_Members(id, nullptr, &set))) return {};
  return set;
}

ComPtr<IPropertyObject> At(IPropertyObjectSet* set, uint32_t i) {
  ComPtr<IPropertyObject> m;
  if (set != nullptr && i < set->count()) set->get_at(i, &m);
  return m;
}

// False when the object holds no element number.
bool ElementOf(IPropertyObject* o, int32_t id, uint32_t* element) {
  TStoredBinValue v;
  if (o == nullptr || o->get_Value(id, &v, 0) != S_OK || v.GetType() == kBinNone) return false;
  return CopyToTyped(v, DescrOf(HostValueType::kU32), element) == S_OK;
}

bool IsEpochOf(IPropertyObject* epoch, uint32_t number) {
  uint32_t n = 0;
  return ElementOf(epoch, kPropEpochElement, &n) && n == number;
}

// The run's epoch object of element + 1: where the builder put it (after
// the base-less epoch, or first), else wherever it is.
ComPtr<IPropertyObject> EpochOfElement(IPropertyObject* run, uint32_t element) {
  ComPtr<IPropertyObjectSet> epochs = MembersOf(run, kPropEpochs);
  if (!epochs) return {};
  const uint32_t number = element + 1;
  for (uint32_t guess : {number, element})
    if (auto e = At(epochs.Get(), guess); e && IsEpochOf(e.Get(), number)) return e;
  for (uint32_t i = 0; i < epochs->count(); ++i)
    if (auto e = At(epochs.Get(), i); e && IsEpochOf(e.Get(), number)) return e;
  return {};
}

HRESULT Answer(ComPtr<IPropertyObject> o, IPropertyObject** out) {
  *out = o.Detach();
  return S_OK;
}

// A list nobody can change: a view made for one reading.
class TReadOnlySet : public TComObjectRoot, public IPropertyObjectSet {
 public:
  explicit TReadOnlySet(ComPtr<IPropertyObjectSet> held) : held_(std::move(held)) {}
  virtual ~TReadOnlySet() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectSet>(this, iid, ppv);
  }
  HRESULT enumerate(IPropertyObjectIterator** out) override { return held_->enumerate(out); }
  HRESULT reverse_enumerate(IPropertyObjectIterator** out) override { return held_->reverse_enumerate(out); }
  HRESULT get_at(uint32_t index, IPropertyObject** out) override { return held_->get_at(index, out); }
  uint32_t count() override { return held_->count(); }
  HRESULT contains(IPropertyObject* object) override { return held_->contains(object); }
  HRESULT insert(IPropertyObject*, BOOL, POExecutionContext*, int32_t) override { return KV_E_READ_ONLY; }
  HRESULT erase(IPropertyObject*, BOOL, POExecutionContext*) override { return KV_E_READ_ONLY; }
  HRESULT flush(BOOL, POExecutionContext*) override { return KV_E_READ_ONLY; }
  HRESULT find_by_key(const yq_com::bin_value& key, IPropertyObject** out) override {
    return held_->find_by_key(key, out);
  }
  static HRESULT MakeReadOnly(ComPtr<IPropertyObjectSet> held, IPropertyObjectSet** out) {
    TComObject<TReadOnlySet>* made = nullptr;
    HRESULT hr = TComObject<TReadOnlySet>::Create(&made, std::move(held));
    *out = made;
    return hr;
  }
  HRESULT get_members_of_class(REFCLSID clsid, IPropertyObjectSet** out) override {
    ComPtr<IPropertyObjectSet> view;
    HRESULT hr = held_->get_members_of_class(clsid, &view);
    if (FAILED(hr)) return hr;
    return MakeReadOnly(std::move(view), out);
  }
  HRESULT get_factory(IPropertyObjectFactory** out) override { return held_->get_factory(out); }

 private:
  ComPtr<IPropertyObjectSet> held_;
};

}  // namespace

HRESULT DeriveRayStartPoint(THostObject* ray, IPropertyObject** out) {
  *out = nullptr;
  if (!Linked(ray->Identity(), kPropRun)) return S_OK;
  // The ray's base set: the run's, unless the ray holds one of its own.
  ComPtr<IPropertyObjectSet> bases = MembersOf(ray->Identity(), kPropBase);
  return Answer(Linked(At(bases.Get(), 0).Get(), kPropPoint), out);
}

HRESULT DeriveRayEndPoint(THostObject* ray, IPropertyObject** out) {
  *out = nullptr;
  ComPtr<IPropertyObject> run = Linked(ray->Identity(), kPropRun);
  uint32_t element = 0;
  if (!run || !ElementOf(ray->Identity(), kPropRayElement, &element)) return S_OK;
  return Answer(Linked(EpochOfElement(run.Get(), element).Get(), kPropPoint), out);
}

HRESULT GatherVisitedEpochs(THostObject* occupation, IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObjectSet> list;
  HRESULT hr = KVCoCreatePropertyObjectSet(KVFindPropertyObjectFactory(CLSID_HostKinematicEpoch), &list);
  if (FAILED(hr)) return hr;
  ComPtr<IPropertyObjectSet> runs = MembersOf(occupation->Identity(), kPropRover);
  for (uint32_t r = 0; runs && r < runs->count(); ++r) {
    ComPtr<IPropertyObject> run = At(runs.Get(), r);
    if (!run || run->is_GUID(CLSID_HostKinematicObservation) != S_OK) continue;
    ComPtr<IPropertyObjectSet> epochs = MembersOf(run.Get(), kPropEpochs);
    for (uint32_t i = 0; epochs && i < epochs->count(); ++i) {
      ComPtr<IPropertyObject> epoch = At(epochs.Get(), i);
      if (!epoch) continue;
      if (i == 0 && IsEpochOf(epoch.Get(), 0) && !Linked(epoch.Get(), kPropPoint)) continue;
      list->insert(epoch.Get(), 0, nullptr, -1);
    }
  }
  return TReadOnlySet::MakeReadOnly(std::move(list), out);
}
