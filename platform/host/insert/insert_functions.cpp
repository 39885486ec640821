#include "platform/host/insert/insert_functions.h"

#include <initializer_list>
#include <vector>

#include "platform/framework/execution_context.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/object_insertion.h"
#include "platform/host/objects/host_classes.h"

namespace {

constexpr int32_t kPropSource = 51;
constexpr int32_t kPropObservationText = 2;  // of a file's record

using ClassList = std::initializer_list<const CLSID*>;

// Whether the object's class keeps its source in property 51 (a link, not a
// set: the job's own 51 is its layers).
bool HasSourceLink(IPropertyObject* object) {
  IPropertyObjectFactory* factory = object->GetMapFactory();
  if (factory == nullptr || factory->has_Prop(kPropSource) != S_OK) return false;
  uint32_t flags = 0;
  factory->get_PropFlags(kPropSource, &flags);
  return (flags & kPropFlagSet) == 0;
}

bool IsOwnedBy(IPropertyObject* object, IPropertyObject* owner) {
  ComPtr<IPropertyObject> current;
  object->get_Object(kPropOwner, &current, 0);
  return current.Get() == owner;
}

std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* job, const CLSID* clsid) {
  std::vector<ComPtr<IPropertyObject>> objects;
  ComPtr<IPropertyObjectSet> members;
  if (FAILED(job->get_Members(kPropOwner, clsid, &members)) || !members) return objects;
  // A copy: the live member set shrinks as objects leave the job.
  for (uint32_t i = 0, n = members->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (members->get_at(i, &object) == S_OK && object) objects.push_back(object);
  }
  return objects;
}

// A file's record that keeps the file's raw data: the observation text of
// a RINEX file, which the occupations made of it read their epochs from.
bool HoldsRawData(IPropertyObject* source) {
  if (source == nullptr || source->is_GUID(CLSID_HostSourceRecord) != S_OK) return false;
  TStoredBinValue text;
  return source->get_Value(kPropObservationText, &text, 0) == S_OK && text.GetType() == kBinText &&
         text.GetData() != nullptr && *static_cast<const char*>(text.GetData()) != '\0';
}

// Moves one object into the target, asking the target first, in the
// current context. An object that reads its raw data from its file's record
// keeps that record, which comes along (once, however many read it): made
// the job's record, the object would have no raw data in the target.
HRESULT MoveObject(IPropertyObject* target, IPropertyObject* object, IPropertyObject* record,
                   IPropertyObjectInsertion* hook) {
  POExecutionContext* ctx = CurrentContext();
  if (hook != nullptr) {
    if (hook->CanInsertObjectOfClass(object->GetMapFactory(), 0) != S_OK) return S_FALSE;
    hook->BeforeInsertObject(object);
  }
  HRESULT hr = object->set_Object(kPropOwner, target, 1, ctx, -1);
  if (FAILED(hr) || !HasSourceLink(object)) return hr;
  ComPtr<IPropertyObject> source;
  object->get_Object(kPropSource, &source, 0);
  if (HoldsRawData(source.Get())) {
    if (IsOwnedBy(source.Get(), target)) return S_OK;
    return MoveObject(target, source.Get(), nullptr, hook);
  }
  if (record != nullptr) object->set_Object(kPropSource, record, 1, ctx, -1);
  return S_OK;
}

// Moves every member of the job of the given classes, class by class. The
// first failure is answered after the rest were tried.
HRESULT MoveMembers(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, ClassList classes) {
  if (target == nullptr || job == nullptr) return E_POINTER;
  if (target == job) return E_INVALIDARG;
  ComPtr<IPropertyObjectInsertion> hook;
  target->QueryInterface(IID_OF(IPropertyObjectInsertion), hook.AsVoidOut());
  HRESULT result = S_OK;
  for (const CLSID* clsid : classes) {
    for (const ComPtr<IPropertyObject>& object : MembersOf(job, clsid)) {
      // An object that an earlier step moved or destroyed is left alone.
      if (!IsOwnedBy(object.Get(), job)) continue;
      HRESULT hr = MoveObject(target, object.Get(), record, hook.Get());
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  return result;
}

HRESULT MoveReferrers(IPropertyObject* from, IPropertyObject* to, int32_t id, POExecutionContext* ctx) {
  ComPtr<IPropertyObjectSet> referrers;
  if (FAILED(from->get_Members(id, nullptr, &referrers)) || !referrers) return S_OK;
  std::vector<ComPtr<IPropertyObject>> objects;
  for (uint32_t i = 0, n = referrers->count(); i < n; ++i) {
    ComPtr<IPropertyObject> object;
    if (referrers->get_at(i, &object) == S_OK && object) objects.push_back(object);
  }
  HRESULT result = S_OK;
  for (const auto& object : objects) {
    HRESULT hr = object->set_Object(id, to, 1, ctx, -1);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

}  // namespace

HRESULT InsertPPGPS(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record,
                     {&CLSID_HostGpsOccupation, &CLSID_HostStaticVector, &CLSID_HostKinematicObservation});
}

HRESULT InsertRTKAndImportGPS(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  // The base class last: it gathers the observations of any other kind.
  return MoveMembers(target, job, record, {&CLSID_HostAutoTopoObservation, &CLSID_HostGpsObservation});
}

HRESULT InsertTSObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostTsOccupation, &CLSID_HostTsObservation});
}

HRESULT InsertDLObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostLevelRun, &CLSID_HostLevelObservation});
}

HRESULT InsertTapeObs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostTapeRefLine, &CLSID_HostTapeObservation});
}

HRESULT InsertCodesAndAttributes(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  // A code's attribute definitions belong to the code and go with it.
  return MoveMembers(target, job, record, {&CLSID_HostCode});
}

HRESULT InsertScanSessions(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostScanSession});
}

HRESULT InsertSurfaces(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record,
                     {&CLSID_HostSurface, &CLSID_HostContourHolder, &CLSID_HostCompareSurfaces});
}

HRESULT InsertRoadHALs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record, {&CLSID_HostRoadHal});
}

HRESULT InsertRoadVALs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record, {&CLSID_HostRoadVal});
}

HRESULT InsertRoadXSects(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record, {&CLSID_HostRoadCrossSection});
}

HRESULT InsertRoads(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record, {&CLSID_HostRoad, &CLSID_HostRoadElement});
}

HRESULT InsertXSTemplates(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record, {&CLSID_HostRoadTemplate});
}

HRESULT InsertLines(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostLine});
}

HRESULT InsertPoints(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, bool) {
  return MoveMembers(target, job, record, {&CLSID_HostPoint, &CLSID_HostDesignLink});
}

HRESULT InsertStakedPoints(IPropertyObject* target, IPropertyObject* job) {
  return MoveMembers(target, job, nullptr, {&CLSID_HostStakedRecord});
}

HRESULT InsertCoGoObjects(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record, uint32_t) {
  return MoveMembers(target, job, record,
                     {&CLSID_HostInverse, &CLSID_HostInversePointToLine, &CLSID_HostIntersection,
                      &CLSID_HostPointInDirection});
}

HRESULT InsertLayers(IPropertyObject* target, IPropertyObject* job) {
  if (target == nullptr || job == nullptr) return E_POINTER;
  if (target == job) return E_INVALIDARG;
  ComPtr<IPropertyObjectSet> target_layers;
  target->get_Members(kPropOwner, &CLSID_HostLayer, &target_layers);
  ComPtr<IPropertyObjectInsertion> hook;
  target->QueryInterface(IID_OF(IPropertyObjectInsertion), hook.AsVoidOut());
  POExecutionContext* ctx = CurrentContext();
  HRESULT result = S_OK;
  for (const ComPtr<IPropertyObject>& layer : MembersOf(job, &CLSID_HostLayer)) {
    if (!IsOwnedBy(layer.Get(), job)) continue;
    TStoredBinValue name;
    layer->get_Value(kPropKey, &name, 0);
    ComPtr<IPropertyObject> same;
    if (target_layers && name.GetType() == kBinText) target_layers->find_by_key(name, &same);
    HRESULT hr = S_OK;
    if (same) {
      // Two layers of one name would leave the job's objects split between
      // them: the incoming one hands its members over and goes.
      hr = MoveReferrers(layer.Get(), same.Get(), 64, ctx);
      if (SUCCEEDED(hr)) hr = layer->DestroyObject(1, ctx);
    } else {
      hr = MoveObject(target, layer.Get(), nullptr, hook.Get());
    }
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT InsertImages(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostImage});
}

HRESULT InsertStereopairs(IPropertyObject* target, IPropertyObject* job, IPropertyObject* record) {
  return MoveMembers(target, job, record, {&CLSID_HostStereopair});
}

HRESULT PrepareInsertPoints(IPropertyObject* target, IPropertyObject* job, uint32_t, IUnknown*, uint32_t) {
  if (target == nullptr || job == nullptr) return E_POINTER;
  return target == job ? E_INVALIDARG : S_OK;
}
