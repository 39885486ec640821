#include "platform/host/objects/host_object.h"

#include "platform/framework/execution_context.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/undo.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_picture_data.h"
#include "platform/host/objects/host_object_handles.h"
#include "platform/host/objects/host_source_handles.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropCoordRecord = 74;
constexpr int32_t kPropGroundRecord = 75;
constexpr int32_t kEventMoved = 76;
// A coordinate record's position: its system, the point's flag word, three
// coordinates with their flags, the angular unit and the linear unit. A
// system of the application's libraries (a datum, a grid system) and the
// unit are held by name and class, not linked: every record of every open
// job would otherwise sit on one list of the library object's referrers,
// and closing a job would search that list for each of its records. A
// system the job owns (its grid to ground) is linked.
constexpr int32_t kPropPositionSystem = 3, kPropPositionUnit = 4, kPropPositionFlags = 5,
                  kPropPositionCoords = 6, kPropPositionCoordFlags = 7, kPropPositionAngularUnit = 8,
                  kPropPositionLibrarySystem = 9, kPropPositionLibraryClass = 10;

// The object of that name in the collection of that class.
ComPtr<IPropertyObject> LibraryObject(REFCLSID clsid, const YString& name) {
  ComPtr<IPropertyObjectSet> collection;
  ComPtr<IPropertyObject> found;
  if (SUCCEEDED(KVCoGetClassCollection(clsid, &collection)) && collection)
    collection->find_by_key(TStoredBinValue::Text(name), &found);
  return found;
}

// Restores a whole multi-valued property (its undo and redo).
class RestoreElements final : public TUndoAction {
 public:
  RestoreElements(THostObject* object, int32_t id, std::vector<TStoredBinValue> elems)
      : object_(static_cast<IPropertyObject*>(object)), id_(id), elems_(std::move(elems)) {}
  HRESULT Invert() override {
    return static_cast<THostObject*>(object_->GetMapObject())->ReplaceElements(id_, elems_);
  }

 private:
  ComPtr<IPropertyObject> object_;
  int32_t id_;
  std::vector<TStoredBinValue> elems_;
};

// Puts a coordinate record's position back (its undo and redo).
class RestorePosition final : public TUndoAction {
 public:
  RestorePosition(IGeoCoordPoint* record, GeoCoordPoint point, bool present)
      : record_(record), point_(std::move(point)), present_(present) {}
  HRESULT Invert() override {
    if (!present_) return record_->WriteCoordPoint(GeoCoordPoint());
    return record_->WriteCoordPoint(point_);
  }

 private:
  ComPtr<IGeoCoordPoint> record_;
  GeoCoordPoint point_;
  bool present_;
};

void RecordAction(TUndoAction* action) {
  action->AddRefAction();
  if (POExecutionContext* ctx = CurrentContext()) {
    ComPtr<IOleUndoUnit> unit;
    if (SUCCEEDED(KVCoCreateUndoUnit("", ctx->GetUndoManager(), action, &unit))) ctx->AddUnit(unit.Get());
  }
  action->ReleaseAction();
}

IGeoCoordSystem* Wgs84() {
  static IGeoCoordSystem* datum = CreateWgs84Datum().Detach();  // shared by every datum object
  return datum;
}

}  // namespace

THostObject::THostObject(THostClassFactory* factory) : factory_(factory), slots_(factory->Rows().size()) {
  if (const CLSID* agg = factory->AggregateClass()) Init(*agg, 1);
  const auto& rows = factory->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->initial == nullptr || rows[i]->kind == HostPropKind::kLink) continue;
    TStoredBinValue v;
    if (SUCCEEDED(ParseValueText(rows[i]->type, rows[i]->initial, &v))) slots_[i].elems.push_back(v);
  }
}

THostObject::~THostObject() = default;

HRESULT THostObject::FinalConstruct() {
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  if (FAILED(hr)) return hr;
  const auto& rows = factory_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const HostPropRow& r = *rows[i];
    if (r.kind == HostPropKind::kSet) {
      IPropertyObjectFactory* member_factory = r.cls ? KVFindPropertyObjectFactory(*r.cls) : nullptr;
      hr = KVCoCreatePropertyObjectSet(member_factory, &slots_[i].set);
    } else if (r.kind == HostPropKind::kCrossRef) {
      hr = KVCoCreateXRefPropertyObjectSet(static_cast<IPropertyObject*>(this), r.id, 0, 1, 0, &slots_[i].set);
    }
    if (FAILED(hr)) return hr;
    if (r.kind == HostPropKind::kLink && r.initial != nullptr && r.cls != nullptr) StartLinked(i);
  }
  return S_OK;
}

// A link that starts at a standard object (the metre unit of survey data):
// set without a change, as a value of a new object is.
void THostObject::StartLinked(size_t slot) {
  const HostPropRow& r = *factory_->Rows()[slot];
  ComPtr<IPropertyObjectSet> collection;
  ComPtr<IPropertyObject> target;
  if (SUCCEEDED(KVCoGetClassCollection(*r.cls, &collection)) && collection)
    collection->find_by_key(TStoredBinValue::Text(r.initial), &target);
  slots_[slot].target = target;
}

void THostObject::FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }

HRESULT THostObject::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  const uint32_t traits = factory_->Traits();
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObject))
    *ppv = static_cast<IPropertyObject*>(this);
  else if (iid == IID_OF(IGeoCoordSystem) && (traits & kTraitCoordSystem))
    *ppv = static_cast<IGeoCoordSystem*>(this);
  else if (iid == IID_OF(IMetricUnit) && (traits & kTraitMetricUnit))
    *ppv = static_cast<IMetricUnit*>(this);
  else if (iid == IID_OF(IGeoCoordPoint) && (traits & (kTraitHoldsPosition | kTraitPositionByRecord)))
    *ppv = static_cast<IGeoCoordPoint*>(this);
  else if (iid == IID_OF(IPictureData) && (traits & kTraitPictureData))
    return CreatePictureDataFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(ISrcHandle2ObjectMap) && (traits & kTraitSourceHandleMap)) {
    if (!source_handles_) source_handles_ = std::make_shared<THostSourceHandleTable>();
    return CreateSourceHandleFace(static_cast<IPropertyObject*>(this), source_handles_, ppv);
  } else if (iid == IID_OF(IObjectHandleMap) && (traits & kTraitObjectHandleMap)) {
    if (!object_handles_) object_handles_ = std::make_shared<THostObjectHandleTable>();
    return CreateObjectHandleFace(static_cast<IPropertyObject*>(this), object_handles_, ppv);
  }
  if (*ppv == nullptr) return E_NOINTERFACE;
  static_cast<IPropertyObject*>(this)->AddRef();
  return S_OK;
}

IPropertyObjectFactory* THostObject::GetMapFactory() { return factory_; }

THostSlot* THostObject::Slot(int32_t id) {
  int32_t i = factory_->SlotIndex(id);
  return i < 0 ? nullptr : &slots_[static_cast<size_t>(i)];
}

const HostPropRow* THostObject::RowOf(int32_t id) const {
  int32_t i = factory_->SlotIndex(id);
  return i < 0 ? nullptr : factory_->Rows()[static_cast<size_t>(i)];
}

HRESULT THostObject::get_ValueDims(int32_t id, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  const HostPropRow* row = RowOf(id);
  if (row == nullptr) {
    if (IPropertyObject* agg = GetAggregate(0)) return agg->get_ValueDims(id, count);
    return KV_E_NO_PROPERTY;
  }
  *count = row->kind == HostPropKind::kValue && row->count != 1 ? static_cast<uint32_t>(Slot(id)->elems.size()) : 1;
  return S_OK;
}

HRESULT THostObject::SetValueDims(int32_t id, uint32_t count, BOOL notify, POExecutionContext* ctx) {
  const HostPropRow* row = RowOf(id);
  if (row == nullptr) {
    if (IPropertyObject* agg = GetAggregate(0))
      return static_cast<THostObject*>(agg->GetMapObject())->SetValueDims(id, count, notify, ctx);
    return KV_E_NO_PROPERTY;
  }
  if (row->kind != HostPropKind::kValue || row->count == 1 || row->read_only) return KV_E_READ_ONLY;
  if (row->count > 1 && count > row->count) return E_INVALIDARG;
  ComPtr<IPropertyObject> keep(Identity());
  CurrentContextState state(ctx, notify != 0);
  if (!row->shared_count) {
    std::vector<TStoredBinValue> elems = Slot(id)->elems;
    const uint64_t zero = 0;
    elems.resize(count, row->type == HostValueType::kText ? TStoredBinValue::Text("")
                                                          : TStoredBinValue(DescrOf(row->type), &zero));
    return ReplaceElements(id, std::move(elems));
  }
  // Elements of a shared count stand for one item each (a point of a run):
  // every such row follows, and an element nobody wrote holds no value.
  for (const HostPropRow* r : factory_->Rows()) {
    if (!r->shared_count) continue;
    std::vector<TStoredBinValue> elems = Slot(r->id)->elems;
    elems.resize(count, EmptyValue());
    HRESULT hr = ReplaceElements(r->id, std::move(elems));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT THostObject::ReplaceElements(int32_t id, std::vector<TStoredBinValue> elems) {
  THostSlot* slot = Slot(id);
  if (slot == nullptr) return KV_E_NO_PROPERTY;
  auto same = [&] {
    if (elems.size() != slot->elems.size()) return false;
    for (size_t i = 0; i < elems.size(); ++i)
      if (!elems[i].SameAs(slot->elems[i])) return false;
    return true;
  };
  if (same()) return S_OK;
  std::swap(slot->elems, elems);
  RecordAction(new RestoreElements(this, id, std::move(elems)));
  if (POExecutionContext* ctx = CurrentContext()) ctx->AddEvent(Identity(), id, nullptr);
  if (CurrentNotify()) Post(id, nullptr);
  return S_OK;
}

HRESULT THostObject::ReadTyped(int32_t id, const _bin_value_descr& want, void* dst, int32_t index) {
  if (RowOf(id) == nullptr) {
    if (IPropertyObject* agg = GetAggregate(0))
      return static_cast<THostObject*>(agg->GetMapObject())->ReadTyped(id, want, dst, index);
    return KV_E_NO_PROPERTY;
  }
  TStoredBinValue v;
  HRESULT hr = get_Value(id, &v, index);
  if (FAILED(hr)) return hr;
  return CopyToTyped(v, want, dst);
}

HRESULT THostObject::ToGeocentric(uint32_t form, const double in[3], double out[3]) {
  return Wgs84()->ToGeocentric(form, in, out);
}

HRESULT THostObject::FromGeocentric(uint32_t form, const double in[3], double out[3]) {
  return Wgs84()->FromGeocentric(form, in, out);
}

double THostObject::MetresPerUnit() {
  double f = 1.0;
  ReadTyped(2, DescrOf(HostValueType::kF64), &f, 0);
  return f != 0.0 ? f : 1.0;
}

double THostObject::to_metr(double value) { return value * MetresPerUnit(); }
double THostObject::from_metr(double value) { return value / MetresPerUnit(); }

YString THostObject::get_name() { return KeyTextOf(static_cast<IPropertyObject*>(this)); }

HRESULT THostObject::ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) {
  if (out == nullptr) return E_POINTER;
  if (factory_->Traits() & kTraitHoldsPosition) {
    if (HeldPosition(out)) return S_OK;
    *out = GeoCoordPoint();
    return S_FALSE;
  }
  ComPtr<IPropertyObject> record;
  if (flags & geo::kPointGroundCase) get_Object(kPropGroundRecord, &record, 0);
  if (!record) get_Object(kPropCoordRecord, &record, 0);
  ComPtr<IGeoCoordPoint> source = record ? record.As<IGeoCoordPoint>() : ComPtr<IGeoCoordPoint>();
  if (!source) {
    *out = GeoCoordPoint();
    return S_FALSE;
  }
  return source->ReadCoordPoint(flags, out);
}

HRESULT THostObject::WriteCoordPoint(const GeoCoordPoint& point) {
  if (factory_->Traits() & kTraitHoldsPosition) return SetPosition(point, point.GetPresent() != 0);
  // A point without a record gets one, as a change of the current context.
  ComPtr<IPropertyObject> record;
  get_Object(kPropCoordRecord, &record, 0);
  if (!record) {
    ComPtr<IPropertyObjectFactory> f;
    HRESULT hr = KVGetPropertyObjectFactory(CLSID_HostCoordRecord, &f);
    if (SUCCEEDED(hr)) hr = KVCreatePropertyObject(f.Get(), nullptr, &record);
    if (FAILED(hr)) return hr;
    const BOOL notify = CurrentNotify();
    record->set_Object(kPropRecordPoint, Identity(), notify, CurrentContext(), -1);
    set_Object(kPropCoordRecord, record.Get(), notify, CurrentContext(), -1);
  }
  ComPtr<IGeoCoordPoint> target = record.As<IGeoCoordPoint>();
  return target ? target->WriteCoordPoint(point) : E_NOINTERFACE;
}

HRESULT THostObject::SetPosition(const GeoCoordPoint& point, bool present) {
  GeoCoordPoint before;
  const bool had = HeldPosition(&before);
  RecordAction(new RestorePosition(static_cast<IGeoCoordPoint*>(this), before, had));
  HoldPosition(point, present);
  // The point that the record belongs to has moved.
  ComPtr<IPropertyObject> owner_point;
  get_Object(kPropRecordPoint, &owner_point, 0);
  if (owner_point) owner_point->SendEvent(kEventMoved, 1, 0, nullptr, 0);
  return S_OK;
}

bool THostObject::HeldPosition(GeoCoordPoint* out) {
  THostSlot* flags_slot = Slot(kPropPositionFlags);
  if (flags_slot == nullptr || flags_slot->elems.empty()) return false;
  const _bin_value_descr u32 = DescrOf(HostValueType::kU32), f64 = DescrOf(HostValueType::kF64);
  uint32_t flags = 0;
  int32_t angular_unit = geo::kAngleRadians;
  double coords[GeoCoordPoint::kDirections]{};
  uint32_t coord_flags[GeoCoordPoint::kDirections]{};
  ReadTyped(kPropPositionFlags, u32, &flags, 0);
  ReadTyped(kPropPositionAngularUnit, DescrOf(HostValueType::kI32), &angular_unit, 0);
  for (int d = 0; d < GeoCoordPoint::kDirections; ++d) {
    ReadTyped(kPropPositionCoords, f64, &coords[d], d);
    ReadTyped(kPropPositionCoordFlags, u32, &coord_flags[d], d);
  }
  ComPtr<IGeoCoordSystem> system;
  ComPtr<IMetricUnit> unit;
  ComPtr<IPropertyObject> system_object;
  const auto text_of = [this](int32_t id) {
    TStoredBinValue v;
    return SUCCEEDED(get_Value(id, &v, 0)) ? TextOf(v) : YString();
  };
  const YString library_name = text_of(kPropPositionLibrarySystem);
  if (!library_name.empty()) {
    GUID clsid{};
    if (ReadTyped(kPropPositionLibraryClass, DescrOf(HostValueType::kGuid), &clsid, 0) == S_OK)
      system_object = LibraryObject(clsid, library_name);
  } else if (THostSlot* s = Slot(kPropPositionSystem); s != nullptr && s->target) {
    system_object = s->target;
  }
  if (system_object) system_object->QueryInterface(IID_OF(IGeoCoordSystem), system.AsVoidOut());
  const YString unit_name = text_of(kPropPositionUnit);
  if (!unit_name.empty())
    if (ComPtr<IPropertyObject> u = LibraryObject(CLSID_HostMetricUnit, unit_name))
      u->QueryInterface(IID_OF(IMetricUnit), unit.AsVoidOut());
  GeoCoordPoint point(system.Get(), coords[0], coords[1], coords[2], flags, unit.Get());
  for (int d = 0; d < GeoCoordPoint::kDirections; ++d)
    if (point.GetCoordPresent(d)) point.SetCoord(d, coords[d], coord_flags[d]);
  point.SetAngularUnit(angular_unit);
  *out = point;
  return true;
}

// Written quietly: the caller records the change as one position change.
void THostObject::HoldPosition(const GeoCoordPoint& point, bool present) {
  CurrentContextState quiet(nullptr, false);
  if (!present) {
    for (int32_t id : {kPropPositionSystem, kPropPositionUnit, kPropPositionFlags, kPropPositionCoords,
                       kPropPositionCoordFlags, kPropPositionAngularUnit, kPropPositionLibrarySystem,
                       kPropPositionLibraryClass})
      SetEmpty(id, -1, 0, nullptr);
    return;
  }
  // A system or unit that is not an object of the model cannot be stored;
  // the coordinates still are.
  ComPtr<IPropertyObject> system, unit;
  if (point.GetSystem() != nullptr) point.GetSystem()->QueryInterface(IID_OF(IPropertyObject), system.AsVoidOut());
  if (point.GetUnit() != nullptr) point.GetUnit()->QueryInterface(IID_OF(IPropertyObject), unit.AsVoidOut());
  const bool library = system && objstore::KeepsOwnCollection(system.Get());
  GUID clsid{};
  if (library) system->get_CLSID(&clsid);
  const auto set_text = [this](int32_t id, const YString& text) {
    if (text.empty())
      SetEmpty(id, -1, 0, nullptr);
    else
      set_Value(id, TStoredBinValue::Text(text), 0, 0, nullptr);
  };
  set_Object(kPropPositionSystem, library ? nullptr : system.Get(), 0, nullptr, -1);
  set_text(kPropPositionLibrarySystem, library ? KeyTextOf(system.Get()) : YString());
  if (library)
    set_Value(kPropPositionLibraryClass, TStoredBinValue::Of(kBinRecord, clsid), 0, 0, nullptr);
  else
    SetEmpty(kPropPositionLibraryClass, -1, 0, nullptr);
  set_text(kPropPositionUnit, unit ? KeyTextOf(unit.Get()) : YString());
  set_Value(kPropPositionFlags, TStoredBinValue::Of(kBinUnsigned, point.GetFlags()), 0, 0, nullptr);
  set_Value(kPropPositionAngularUnit, TStoredBinValue::Of(kBinSigned, point.GetAngularUnit()), 0, 0, nullptr);
  for (int d = 0; d < GeoCoordPoint::kDirections; ++d) {
    set_Value(kPropPositionCoords, TStoredBinValue::Of(kBinFloat, point.GetCoord(d)), d, 0, nullptr);
    set_Value(kPropPositionCoordFlags, TStoredBinValue::Of(kBinUnsigned, point.GetCoordFlags(d)), d, 0, nullptr);
  }
}

YString KeyTextOf(IPropertyObject* object) {
  if (object == nullptr) return {};
  IPropertyObjectFactory* f = object->GetMapFactory();
  TStoredBinValue v;
  if (FAILED(object->get_Value(f ? f->get_main_key() : kPropKey, &v, 0))) return {};
  return TextOf(v);
}
