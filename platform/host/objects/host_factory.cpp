/*
 * Turns the schema's rows into class factories and makes new objects from them.
 * RegisterHostObjectModel walks the rows once and hands each factory the factories of its bases,
 * whose property rows, traits and collections Build merges in. A base must therefore stand before
 * the classes that name it, because a name not found yet is passed over. What Build works out is
 * kept for the life of the factory and used whenever an object is created. The class's own
 * collection is made only when first asked for.
 */
#include "platform/host/objects/host_factory.h"

#include "platform/host/objects/host_drawing_faces.h"

#include <cstring>
#include <mutex>

#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_grid_systems.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_property_classes.h"
#include "platform/host/objects/host_values.h"

namespace {

// Never destroyed: objects of these classes may outlive static destruction
// in the class collections.
std::vector<THostClassFactory*>& Factories() {
  static auto* factories = new std::vector<THostClassFactory*>;
  return *factories;
}

// Finds the factory through the framework's table, so the class must be registered by then. Gives
// an empty pointer when the factory or the object cannot be had.
ComPtr<IPropertyObject> MakeStandardObject(REFCLSID clsid, const char* name) {
  ComPtr<IPropertyObjectFactory> factory;
  ComPtr<IPropertyObject> object;
  if (FAILED(KVGetPropertyObjectFactory(clsid, &factory)) ||
      FAILED(KVCreatePropertyObject(factory.Get(), nullptr, &object)))
    return {};
  object->set_Value(kPropKey, TStoredBinValue::Text(name), 0, 0, nullptr);
  return object;
}

// International feet: what a job set up in feet names, and what the
// criteria dialogs show lengths in when the project says so.
constexpr double kMetresPerFoot = 0.3048;
constexpr int32_t kUnitMetresPerUnit = 2;

}  // namespace

// The bases must be built already, since their merged rows and traits are copied from them. Where
// two bases have a row of the same id, the one listed first wins.
HRESULT THostClassFactory::Build(const std::vector<THostClassFactory*>& bases) {
  std::vector<IPropertyObjectFactory*> base_list(bases.begin(), bases.end());
  HRESULT hr = Init(base_list.data(), static_cast<uint32_t>(base_list.size()), row_->type_name);
  if (FAILED(hr)) return hr;
  SetMainKey(row_->key);
  traits_ = row_->traits;
  // A row place by id, unless the id has one already (a class's own rows
  // come first and hide a base's row of the same id).
  auto place = [this](const HostPropRow* p) {
    // An id outside 0 to 32767 gets no place, and SlotIndex answers -1 for it.
    if (p->id < 0 || p->id > INT16_MAX) return false;
    const auto at = static_cast<size_t>(p->id);
    // Gaps are filled with -1: if the first id is 5, the array grows to six entries and 0 to 4
    // read as none.
    if (index_.size() <= at) index_.resize(at + 1, -1);
    if (index_[at] >= 0) return false;
    index_[at] = static_cast<int16_t>(rows_.size());
    rows_.push_back(p);
    return true;
  };
  // Counts only the properties that have a sheet entry, so the entries are numbered 0, 1, 2
  // without gaps.
  int32_t order = 0;
  for (const HostPropRow& p : row_->props) {
    InsertProperty(MakeHostProxy(p));
    place(&p);
    // Readers find how a value is written as text through the class's
    // sheet entry of the property, captioned with the property's name.
    if (IUnknown* shown = HostPropertyClassOf(p.shown))
      InsertProperty(new TIfacePropertyProxy(p.id, p.name, 0, shown, YString(), order++));
  }
  if (row_->traits & kTraitCollected) collections_.push_back(&row_->clsid);
  for (THostClassFactory* base : bases) {
    traits_ |= base->traits_;
    for (const HostPropRow* p : base->rows_) place(p);
    collections_.insert(collections_.end(), base->collections_.begin(), base->collections_.end());
    // The first base with an aggregate supplies it; the row's own aggregate, looked up below,
    // replaces it.
    if (!aggregate_) aggregate_ = base->aggregate_;
  }
  if (row_->aggregate != nullptr)
    if (const HostClassRow* agg = FindHostClassRow(row_->aggregate)) aggregate_ = &agg->clsid;
  // An object's store keys its entries by a row's place in one byte.
  if (rows_.size() > 255) return E_UNEXPECTED;
  // The starting values are parsed once into a scratch store and only its bytes are kept. A text
  // that does not parse leaves its property without a starting value.
  THostStore start;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const HostPropRow& r = *rows_[i];
    if (r.initial == nullptr) continue;
    if (r.kind != HostPropKind::kLink) {
      TStoredBinValue v;
      if (SUCCEEDED(ParseValueText(r.type, r.initial, &v)))
        start.SetElement(static_cast<uint8_t>(i), 0, v.GetData(), v.GetByteSize());
    } else if (r.cls != nullptr) {
      // Only the row's place is noted, because the standard objects are made after all classes are
      // registered and cannot be looked up yet.
      initial_links_.push_back(static_cast<uint8_t>(i));
    }
  }
  initial_store_.assign(start.Bytes().begin(), start.Bytes().end());
  return S_OK;
}

HRESULT THostClassFactory::InternalQueryInterface(REFIID iid, void** ppv) {
  // Tests the row's own traits and not the merged traits_, so a class does not become a library by
  // having a library class as its base.
  if (ppv != nullptr && iid == IID_OF(IPropertyObjectSetHolder) && (row_->traits & kTraitLibrary)) {
    auto* holder = static_cast<IPropertyObjectSetHolder*>(this);
    holder->AddRef();
    *ppv = holder;
    return S_OK;
  }
  return QueryFactoryInterface(iid, ppv);
}

HRESULT THostClassFactory::GetObjectSet(IPropertyObjectSet** out) {
  if (out == nullptr) return E_POINTER;
  // The lock is held while the set is made, so two threads cannot make two. If the plain set
  // fails, collection_ stays empty and the next call tries again.
  std::lock_guard lock(collection_mutex_);
  if (!collection_) {
    ComPtr<IPropertyObjectSet> plain;
    HRESULT hr = KVCoCreateMapPropertyObjectSet(this, 1, kPropKey, 1, &plain);
    if (FAILED(hr)) return hr;
    if (row_->traits & kTraitGridSystem) {
      hr = CreateGridSystemCollection(plain.Get(), &collection_);
      if (FAILED(hr)) return hr;
    } else {
      collection_ = plain;
    }
  }
  *out = collection_.Get();
  (*out)->AddRef();
  return S_OK;
}

HRESULT THostClassFactory::CreateObject(IPropertyObject** out, IUnknown* owner) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  TComObject<THostObject>* created = nullptr;
  HRESULT hr = TComObject<THostObject>::Create(&created, this);
  if (FAILED(hr)) return hr;
  // Takes over the reference from Create, so the object is released on any way out that does not
  // detach it.
  ComPtr<IPropertyObject> object = ComPtr<IPropertyObject>::Adopt(created);
  // An owner that is no property object is ignored and the object is made without one.
  if (owner != nullptr) {
    ComPtr<IPropertyObject> o;
    owner->QueryInterface(IID_OF(IPropertyObject), o.AsVoidOut());
    if (o) created->SetOwner(o.Get());
  }
  // Joins the class's own collection and those inherited from its bases, after the owner is set. A
  // collection that cannot be had is skipped and creation still succeeds.
  for (const CLSID* clsid : collections_) {
    ComPtr<IPropertyObjectSet> collection;
    if (SUCCEEDED(KVCoGetClassCollection(*clsid, &collection)) && collection)
      collection->insert(object.Get(), 0, nullptr, -1);
  }
  *out = object.Detach();
  return S_OK;
}

void RegisterHostObjectModel() {
  static std::once_flag once;
  // Callers that arrive while the first is still registering wait here until it has finished.
  std::call_once(once, [] {
    for (const HostClassRow& row : HostSchema()) {
      std::vector<THostClassFactory*> bases;
      for (const char* name : row.bases)
        if (THostClassFactory* b = FindHostFactory(name)) bases.push_back(b);
      TComObject<THostClassFactory>* factory = nullptr;
      if (FAILED(TComObject<THostClassFactory>::Create(&factory, &row))) continue;
      factory->Build(bases);
      Factories().push_back(factory);  // keeps the one reference for the process
    }
    // The classes whose objects have pictures draw them from these lists.
    if (THostClassFactory* point = FindHostFactory("Point")) point->SetImageListFunction(&CreatePointImageList);
    if (THostClassFactory* ray = FindHostFactory("AutoTopoObservation")) ray->SetImageListFunction(&CreateRayImageList);
    // These come after the loop because they need the finished factories of their classes.
    MakeStandardObject(CLSID_DatumSystem, kDatumNameWGS84);
    MakeStandardObject(CLSID_MetricUnit, kUnitNameMeters);
    if (ComPtr<IPropertyObject> feet = MakeStandardObject(CLSID_MetricUnit, "Feet"))
      feet->set_Value(kUnitMetresPerUnit, TStoredBinValue::Of(kBinFloat, kMetresPerFoot), 0, 0, nullptr);
  });
}

THostClassFactory* FindHostFactory(const char* name) {
  // While classes are being registered this sees only those already added, which is why schema
  // order matters for bases.
  for (THostClassFactory* f : Factories())
    if (std::strcmp(f->Row().name, name) == 0) return f;
  return nullptr;
}
