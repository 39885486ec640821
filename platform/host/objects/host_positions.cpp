// Positions: a coordinate record holds one in properties of its own, a
// point reads and writes its position through its records, and the datum
// classes convert through WGS84.
#include <cstring>
#include <utility>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/objstore/object_graph.h"
#include "platform/framework/undo.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_geo_faces.h"
#include "platform/host/objects/host_grid_systems.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropRecordPoint = 2;
constexpr int32_t kPropCoordRecord = 74;
constexpr int32_t kPropGroundRecord = 75;
// A GPS occupation's position (its filtered single position) is held the
// same way, by the coordinate record in its property 54.
constexpr int32_t kPropOccupationRecord = 54;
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

// The collection of a library class. The collection of a class its factory
// serves is made once and lives as long as the process, so each thread
// keeps the few it has asked for (every point's position read names its
// system and unit); the set itself is asked each time, so a unit or system
// added, removed or renamed is seen by the next read.
ComPtr<IPropertyObjectSet> PositionLibraryCollection(REFCLSID clsid) {
  thread_local std::vector<std::pair<GUID, ComPtr<IPropertyObjectSet>>> known;
  for (const auto& [id, collection] : known)
    if (id == clsid) return collection;
  ComPtr<IPropertyObjectSet> collection;
  if (FAILED(KVCoGetClassCollection(clsid, &collection)) || !collection) return nullptr;
  // Before its factory is registered a class has a stand-in collection.
  if (KVFindPropertyObjectFactory(clsid) != nullptr) known.emplace_back(clsid, collection);
  return collection;
}

// The object of that name in the collection of that class.
ComPtr<IPropertyObject> LibraryObject(REFCLSID clsid, const YString& name) {
  ComPtr<IPropertyObject> found;
  if (const ComPtr<IPropertyObjectSet> collection = PositionLibraryCollection(clsid))
    collection->find_by_key(TStoredBinValue::Text(name), &found);
  return found;
}

// Puts a coordinate record's position back (its undo and redo).
class RestorePosition final : public TUndoAction {
 public:
  RestorePosition(THostObject* record, GeoCoordPoint point, bool present)
      : record_(record), keep_(static_cast<IPropertyObject*>(record)), point_(std::move(point)), present_(present) {}
  HRESULT Invert() override {
    if (!present_) return record_->WriteCoordPoint(GeoCoordPoint());
    return record_->WriteCoordPoint(point_);
  }

 private:
  THostObject* record_;
  ComPtr<IPropertyObject> keep_;
  GeoCoordPoint point_;
  bool present_;
};

IGeoCoordSystem* Wgs84() {
  static IGeoCoordSystem* datum = CreateWgs84Datum().Detach();  // shared by every datum object
  return datum;
}

}  // namespace

HRESULT THostObject::ToGeocentric(uint32_t form, const double in[3], double out[3]) {
  if (factory_->Traits() & kTraitGridSystem) return GridSystemToGeocentric(this, form, in, out);
  return Wgs84()->ToGeocentric(form, in, out);
}

HRESULT THostObject::FromGeocentric(uint32_t form, const double in[3], double out[3]) {
  if (factory_->Traits() & kTraitGridSystem) return GridSystemFromGeocentric(this, form, in, out);
  return Wgs84()->FromGeocentric(form, in, out);
}

double THostObject::MetresPerUnit() {
  double f = 1.0;
  ReadTyped(2, DescrOf(HostValueType::kF64), &f, 0);
  return f != 0.0 ? f : 1.0;
}

HRESULT THostObject::ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) {
  if (out == nullptr) return E_POINTER;
  if (factory_->Traits() & kTraitHoldsPosition) {
    if (HeldPosition(out)) return S_OK;
    *out = GeoCoordPoint();
    return S_FALSE;
  }
  ComPtr<IPropertyObject> record;
  if (factory_->Traits() & kTraitGpsOccupation) {
    get_Object(kPropOccupationRecord, &record, 0);
  } else {
    if (flags & geo::kPointGroundCase) get_Object(kPropGroundRecord, &record, 0);
    if (!record) get_Object(kPropCoordRecord, &record, 0);
  }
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
  const int32_t record_id = (factory_->Traits() & kTraitGpsOccupation) ? kPropOccupationRecord : kPropCoordRecord;
  ComPtr<IPropertyObject> record;
  get_Object(record_id, &record, 0);
  if (!record) {
    ComPtr<IPropertyObjectFactory> f;
    HRESULT hr = KVGetPropertyObjectFactory(CLSID_HostCoordRecord, &f);
    if (SUCCEEDED(hr)) hr = KVCreatePropertyObject(f.Get(), nullptr, &record);
    if (FAILED(hr)) return hr;
    const BOOL notify = CurrentNotify();
    record->set_Object(kPropRecordPoint, Identity(), notify, CurrentContext(), -1);
    set_Object(record_id, record.Get(), notify, CurrentContext(), -1);
  }
  ComPtr<IGeoCoordPoint> target = record.As<IGeoCoordPoint>();
  return target ? target->WriteCoordPoint(point) : E_NOINTERFACE;
}

HRESULT THostObject::SetPosition(const GeoCoordPoint& point, bool present) {
  GeoCoordPoint before;
  const bool had = HeldPosition(&before);
  RecordUndoAction(new RestorePosition(this, before, had));
  HoldPosition(point, present);
  // The point that the record belongs to has moved.
  ComPtr<IPropertyObject> owner_point;
  get_Object(kPropRecordPoint, &owner_point, 0);
  if (owner_point) owner_point->SendEvent(kEventMoved, 1, 0, nullptr, 0);
  return S_OK;
}

bool THostObject::HeldPosition(GeoCoordPoint* out) {
  if (ElementCount(kPropPositionFlags) == 0) return false;
  // The position's rows are plain values of the record's own class, read
  // straight from its store: an export reads one position for every point
  // of a job. A row held otherwise takes the property path.
  const auto plain_row = [this](int32_t id, HostValueType type) -> int32_t {
    const HostPropRow* r = RowOf(id);
    const bool plain = r != nullptr && r->kind == HostPropKind::kValue && r->type == type && r->derive == nullptr &&
                       r->forward_via == 0 && !r->zero_filled;
    return plain ? RowIndex(id) : -1;
  };
  // True when the row held a value of its type.
  const auto read = [&](int32_t id, HostValueType type, void* dst, uint32_t index) {
    if (const int32_t row = plain_row(id, type); row >= 0) {
      const THostElement e = store_.Element(static_cast<uint8_t>(row), index);
      if (!e.present() || e.size != DescrOf(type).size) return false;
      std::memcpy(dst, e.data, e.size);
      return true;
    }
    return ReadTyped(id, DescrOf(type), dst, static_cast<int32_t>(index)) == S_OK;
  };
  const auto text_of = [&](int32_t id) -> YString {
    if (const int32_t row = plain_row(id, HostValueType::kText); row >= 0) {
      const THostElement e = store_.Element(static_cast<uint8_t>(row), 0);
      if (!e.present()) return {};
      const auto* text = static_cast<const char*>(e.data);
      return YString(text, strnlen(text, e.size));
    }
    TStoredBinValue v;
    return SUCCEEDED(get_Value(id, &v, 0)) ? TextOf(v) : YString();
  };
  uint32_t flags = 0;
  int32_t angular_unit = geo::kAngleRadians;
  double coords[GeoCoordPoint::kDirections]{};
  uint32_t coord_flags[GeoCoordPoint::kDirections]{};
  read(kPropPositionFlags, HostValueType::kU32, &flags, 0);
  read(kPropPositionAngularUnit, HostValueType::kI32, &angular_unit, 0);
  for (int d = 0; d < GeoCoordPoint::kDirections; ++d) {
    read(kPropPositionCoords, HostValueType::kF64, &coords[d], static_cast<uint32_t>(d));
    read(kPropPositionCoordFlags, HostValueType::kU32, &coord_flags[d], static_cast<uint32_t>(d));
  }
  ComPtr<IGeoCoordSystem> system;
  ComPtr<IMetricUnit> unit;
  ComPtr<IPropertyObject> system_object;
  const YString library_name = text_of(kPropPositionLibrarySystem);
  if (!library_name.empty()) {
    GUID clsid{};
    if (read(kPropPositionLibraryClass, HostValueType::kGuid, &clsid, 0))
      system_object = LibraryObject(clsid, library_name);
  } else if (const int32_t row = RowIndex(kPropPositionSystem); row >= 0) {
    system_object = Store().Target(static_cast<uint8_t>(row));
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

