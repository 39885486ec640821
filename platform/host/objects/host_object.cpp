/*
 * Gives one object class the behaviour of every host class, steered by the rows and traits of its
 * factory. Values sit in the store under the index of their row. A bare write of a plainly held
 * value goes straight there, other writes go through the framework's base class, and changes to a
 * whole element list meet in ReplaceElements, which stores first and then records undo, event and
 * notice. Properties the class lacks are passed to its aggregate by the count and typed-read
 * methods. Further interfaces are answered by faces, some kept with the object and some made per
 * query.
 */
#include "platform/host/objects/host_object.h"

#include "platform/host/objects/host_drawing_faces.h"

#include "platform/framework/execution_context.h"
#include "platform/framework/object_environment.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/undo.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/gps_vector.h"
#include "platform/host/objects/host_geo_faces.h"
#include "platform/host/objects/host_gps_vector.h"
#include "platform/host/objects/host_object_handles.h"
#include "platform/host/objects/host_observation_ends.h"
#include "platform/host/objects/host_picture_data.h"
#include "platform/host/objects/host_raw_data.h"
#include "platform/host/objects/host_residuals.h"
#include "platform/host/objects/host_source_handles.h"
#include "platform/host/objects/host_tear_off.h"
#include "platform/host/objects/host_values.h"

// Made by the first RareParts call. The three faces are built around the object at once, while the
// two tables stay null until their interface is first queried. The tables are shared pointers
// because the tear-off faces made over them share them with the object.
struct THostObject::Rare {
  explicit Rare(THostObject* object) : system(object), unit(object), units(object) {}
  THostCoordSystemFace system;
  THostMetricUnitFace unit;
  THostUnitOptionsFace units;
  std::shared_ptr<THostSourceHandleTable> source_handles;
  std::shared_ptr<THostObjectHandleTable> object_handles;
};

namespace {

// Restores a whole multi-valued property (its undo and redo).
class RestoreElements final : public TUndoAction {
 public:
  // Holds a counted reference to the object, so the object lives as long as an undo entry may
  // still need it.
  RestoreElements(THostObject* object, int32_t id, std::vector<TStoredBinValue> elems)
      : object_(static_cast<IPropertyObject*>(object)), id_(id), elems_(std::move(elems)) {}
  // ReplaceElements hands RecordUndoAction a new action with the values it has just replaced,
  // which is what makes redo work. If [1, 2] became [3], this action holds [1, 2]; inverting it
  // stores [1, 2] and records an action that holds [3].
  HRESULT Invert() override {
    return static_cast<THostObject*>(object_->GetMapObject())->ReplaceElements(id_, elems_);
  }

 private:
  ComPtr<IPropertyObject> object_;
  int32_t id_;
  std::vector<TStoredBinValue> elems_;
};

// The store's view of typed values.
struct StoredElements {
  // Only a reference, so the view must not outlive the vector it was made over.
  const std::vector<TStoredBinValue>& values;
  size_t size() const { return values.size(); }
  THostElement operator[](size_t i) const {
    const TStoredBinValue& v = values[i];
    // An empty value becomes an element without data, which is different from zero; Elements turns
    // it back into EmptyValue.
    if (v.GetType() == kBinNone || v.GetData() == nullptr) return {};
    return {v.GetData(), v.GetByteSize()};
  }
};

}  // namespace

// The reference taken here keeps the action alive while a unit is made for it. Releasing it at the
// end drops an action that nobody kept, as when no context is current, so a caller passes a new
// action and does not use it afterwards.
void RecordUndoAction(TUndoAction* action) {
  action->AddRefAction();
  if (POExecutionContext* ctx = CurrentContext()) {
    ComPtr<IOleUndoUnit> unit;
    if (SUCCEEDED(KVCoCreateUndoUnit("", ctx->GetUndoManager(), action, &unit))) ctx->AddUnit(unit.Get());
  }
  action->ReleaseAction();
}

// Only the aggregate and the initial bytes of the store are set up here; links to other objects
// wait for FinalConstruct.
THostObject::THostObject(THostClassFactory* factory) : factory_(factory) {
  if (const CLSID* agg = factory->AggregateClass()) Init(*agg, 1);
  if (const std::vector<uint8_t>& start = factory->InitialStore(); !start.empty())
    store_.StartWith(start.data(), static_cast<uint32_t>(start.size()));
}

THostObject::~THostObject() = default;

// The base class goes first, and its failure ends construction before any link is started.
HRESULT THostObject::FinalConstruct() {
  HRESULT hr = TMapPropertyObjectImp::FinalConstruct();
  if (FAILED(hr)) return hr;
  // Sets are made when first asked for; a cross-reference set is asked for
  // by its other end too, through the same property.
  for (uint8_t i : factory_->InitialLinkRows()) StartLinked(i, *factory_->Rows()[i]);
  return S_OK;
}

// A link that starts at a standard object (the metre unit of survey data):
// set without a change, as a value of a new object is.
void THostObject::StartLinked(uint8_t row, const HostPropRow& r) {
  ComPtr<IPropertyObjectSet> collection;
  ComPtr<IPropertyObject> target;
  // If the collection cannot be had or holds no object with that key, target stays null and the
  // row starts without a link. Construction does not fail for it.
  if (SUCCEEDED(KVCoGetClassCollection(*r.cls, &collection)) && collection)
    collection->find_by_key(TStoredBinValue::Text(r.initial), &target);
  store_.SetTarget(row, target.Get());
}

void THostObject::FinalRelease() { TMapPropertyObjectImp::FinalRelease(); }

THostObject::Rare& THostObject::RareParts() {
  // The base class keeps the parts untyped, so nothing but a Rare may be set as the class parts of
  // a host object.
  if (void* parts = ClassParts()) return *static_cast<Rare*>(parts);
  auto made = std::make_shared<Rare>(this);
  // Taken before made is moved away; the reference stays valid because the moved pointer still
  // owns the same Rare.
  Rare& rare = *made;
  SetClassParts(std::move(made));
  return rare;
}

namespace {

// What a served object (an options object, a project) answers about the
// environment serving it.
class ObjectEnvironmentFace final : public THostTearOff<IObjectEnvironment> {
 public:
  using THostTearOff::THostTearOff;
  HRESULT GetObjectEnvironment(IUnknown** out) override {
    if (out == nullptr) return E_POINTER;
    // Resolved anew at each call, not kept from the query that made the face, so an object that is
    // no longer served answers S_FALSE with null. Detach passes the reference to the caller.
    ComPtr<IUnknown> environment = KVResolveObjectEnvironment(Object());
    *out = environment.Detach();
    return *out != nullptr ? S_OK : S_FALSE;
  }
};

}  // namespace

// Branches that point *ppv into this object fall through to the AddRef at the end, while those
// that create a face return at once. A new interface must take the way that fits it, or the object
// is counted once too often or too seldom.
HRESULT THostObject::InternalQueryInterface(REFIID iid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The order of the tests matters for IGeoCoordPoint: a class with both a position trait and
  // kTraitVertexList answers it with the position face, and its vertex list is then reached
  // through IGeoCoordPointList.
  const uint32_t traits = factory_->Traits();
  if (iid == IID_IUnknown || iid == IID_OF(IPropertyObject))
    *ppv = static_cast<IPropertyObject*>(this);
  else if (iid == IID_OF(IGeoCoordSystem) && (traits & (kTraitCoordSystem | kTraitGridSystem)))
    *ppv = static_cast<IGeoCoordSystem*>(&RareParts().system);
  else if (iid == IID_OF(IMetricUnit) && (traits & kTraitMetricUnit))
    *ppv = static_cast<IMetricUnit*>(&RareParts().unit);
  else if (iid == IID_OF(IMeasureUnit) && (traits & kTraitMetricUnit))
    *ppv = static_cast<IMeasureUnit*>(&RareParts().unit);
  else if (iid == IID_OF(IUnitOptionsUnits) && (traits & kTraitUnitOptions))
    *ppv = static_cast<IUnitOptionsUnits*>(&RareParts().units);
  else if (iid == IID_OF(IGeoCoordPoint) &&
           (traits & (kTraitHoldsPosition | kTraitPositionByRecord | kTraitGpsOccupation)))
    return CreateCoordPointFace(this, ppv);
  else if ((iid == IID_OF(IGeoCoordPoint) || iid == IID_OF(IGeoCoordPointList)) && (traits & kTraitVertexList))
    return CreateVertexListFace(static_cast<IPropertyObject*>(this), iid, ppv);
  else if (iid == IID_OF(IPropertyObjectImageIndex) && (traits & kTraitImageIndex))
    return CreateImageIndexFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(IGpsVector) && (traits & kTraitGpsVector))
    return CreateGpsVectorFace(this, ppv);
  else if (iid == IID_OF(IRawEpochSource) && (traits & kTraitGpsOccupation))
    return CreateRawEpochSourceFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(IAntennaOffsets) && (traits & kTraitGpsOccupation))
    return CreateAntennaOffsetsFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(IEphemerisSource) && (traits & kTraitGpsOccupation))
    return CreateEphemerisSourceFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(IObjectEnvironment)) {
    // Only an object some environment serves has one to give.
    if (!KVResolveObjectEnvironment(static_cast<IPropertyObject*>(this))) return E_NOINTERFACE;
    *ppv = static_cast<IObjectEnvironment*>(new ObjectEnvironmentFace(static_cast<IPropertyObject*>(this)));
    // The new face is handed over as it is; the AddRef below is meant for pointers into this
    // object.
    return S_OK;
  } else if (iid == IID_OF(IPictureData) && (traits & kTraitPictureData))
    return CreatePictureDataFace(static_cast<IPropertyObject*>(this), ppv);
  else if (iid == IID_OF(ISrcHandle2ObjectMap) && (traits & kTraitSourceHandleMap)) {
    // The table stays with the object and is shared by the faces made over it, so a handle entered
    // through one face is found through a later one.
    Rare& rare = RareParts();
    if (!rare.source_handles) rare.source_handles = std::make_shared<THostSourceHandleTable>();
    return CreateSourceHandleFace(static_cast<IPropertyObject*>(this), rare.source_handles, ppv);
  } else if ((iid == IID_OF(IResidualStore) || iid == IID_OF(IAuxiliaryState)) && (traits & kTraitResidualStore)) {
    return CreateResidualStoreFace(static_cast<IPropertyObject*>(this), iid, ppv);
  } else if (iid == IID_OF(IObjectHandleMap) && (traits & kTraitObjectHandleMap)) {
    Rare& rare = RareParts();
    if (!rare.object_handles) rare.object_handles = std::make_shared<THostObjectHandleTable>();
    return CreateObjectHandleFace(static_cast<IPropertyObject*>(this), rare.object_handles, ppv);
  }
  // Also reached for an interface known above when the class lacks the trait for it.
  if (*ppv == nullptr) return E_NOINTERFACE;
  // The faces inside Rare live and die with the object, so the reference counted is the object's
  // own.
  static_cast<IPropertyObject*>(this)->AddRef();
  return S_OK;
}

IPropertyObjectFactory* THostObject::GetMapFactory() { return factory_; }

int32_t THostObject::RowIndex(int32_t id) const { return factory_->SlotIndex(id); }

const HostPropRow* THostObject::RowOf(int32_t id) const {
  int32_t i = factory_->SlotIndex(id);
  return i < 0 ? nullptr : factory_->Rows()[static_cast<size_t>(i)];
}

// An unknown property counts 0 and the aggregate is not asked; a caller that must tell it from an
// empty one checks RowOf first, as get_ValueDims does.
uint32_t THostObject::ElementCount(int32_t id) const {
  const int32_t row = RowIndex(id);
  return row < 0 ? 0 : store_.ElementCount(static_cast<uint8_t>(row));
}

std::vector<TStoredBinValue> THostObject::Elements(int32_t id) const {
  std::vector<TStoredBinValue> out;
  const HostPropRow* r = RowOf(id);
  if (r == nullptr) return out;
  const auto row = static_cast<uint8_t>(RowIndex(id));
  const uint32_t n = store_.ElementCount(row);
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Elements without a value keep their place: three elements with the middle one unwritten give
    // three values, the second of them empty.
    const THostElement e = store_.Element(row, i);
    out.push_back(e.present() ? TStoredBinValue(DescrOf(r->type), e.data) : EmptyValue());
  }
  return out;
}

void THostObject::OnHeldSetChanged(int32_t id, BOOL notify, POExecutionContext* ctx) {
  const HostPropRow* row = RowOf(id);
  // An end_point of 0 marks a row with no link to keep in step; otherwise it is the id of the link
  // that follows the first member of the changed set.
  if (row != nullptr && row->end_point != 0) FollowFirstOccupationPoint(Identity(), row->end_point, id, notify, ctx);
}

// Returns a borrowed pointer that the store keeps alive, so callers must not release it. It is
// null for an unknown property and for a row that is neither a set nor a cross-reference.
IPropertyObjectSet* THostObject::HeldSet(int32_t id) {
  const int32_t index = RowIndex(id);
  if (index < 0) return nullptr;
  const auto row = static_cast<uint8_t>(index);
  if (IPropertyObjectSet* set = store_.Set(row)) return set;
  const HostPropRow& r = *factory_->Rows()[row];
  ComPtr<IPropertyObjectSet> made;
  if (r.kind == HostPropKind::kSet) {
    // A row that names no member class gets a set made with a null factory.
    IPropertyObjectFactory* member_factory = r.cls ? KVFindPropertyObjectFactory(*r.cls) : nullptr;
    KVCoCreatePropertyObjectSet(member_factory, &made);
  } else if (r.kind == HostPropKind::kCrossRef) {
    KVCoCreateXRefPropertyObjectSet(static_cast<IPropertyObject*>(this), r.id, 0, 1, 0, &made);
  }
  store_.SetSet(row, made.Get());
  return made.Get();
}

HRESULT THostObject::set_Value(int32_t id, const yq_com::bin_value& value, int32_t index, BOOL notify,
                               POExecutionContext* ctx) {
  // Without a context nothing is recorded for undo or as an event, and
  // without notice nothing is posted: what remains of the change path for
  // a plain single value is the write itself. A base class's row on an
  // object with an aggregate is the aggregate's to answer first.
  const int32_t at = ctx == nullptr && notify == 0 && value.GetType() != kBinNone ? RowIndex(id) : -1;
  // Here at is -1 when a context, a notice or an empty value calls for the full path, or when the
  // class lacks the property.
  if (at >= 0 && GetAggregate(0) == nullptr) {
    const HostPropRow& r = *factory_->Rows()[static_cast<size_t>(at)];
    const auto row = static_cast<uint8_t>(at);
    if (HeldPlainly(r)) {
      TStoredBinValue held;
      // Converted before anything is written, so a value that does not fit the row's type fails
      // with the store unchanged.
      HRESULT hr = ConvertToHeld(r.type, value, &held);
      if (FAILED(hr)) return hr;
      if (r.count == 1) {
        store_.SetSingle(row, held.GetData(), held.GetByteSize());
        return S_OK;
      }
      // An element is written in place or appended one past the end; the
      // change path answers anything else.
      const auto element = static_cast<uint32_t>(index < 0 ? 0 : index);
      // In a row of count 3 that holds two elements, index 1 overwrites, index 2 appends and index
      // 3 goes to the base class. A row count of 0 sets no upper limit, which leaves only the test
      // against gaps. A negative index means element 0.
      if ((r.count == 0 || element < r.count) && element <= store_.ElementCount(row)) {
        store_.SetElement(row, element, held.GetData(), held.GetByteSize());
        return S_OK;
      }
    }
  }
  return TMapPropertyObjectImp::set_Value(id, value, index, notify, ctx);
}

HRESULT THostObject::get_ValueDims(int32_t id, uint32_t* count) {
  if (count == nullptr) return E_POINTER;
  const HostPropRow* row = RowOf(id);
  if (row == nullptr) {
    if (IPropertyObject* agg = GetAggregate(0)) return agg->get_ValueDims(id, count);
    return KV_E_NO_PROPERTY;
  }
  *count = row->kind == HostPropKind::kValue && row->count != 1 ? ElementCount(id) : 1;
  return S_OK;
}

HRESULT THostObject::SetValueDims(int32_t id, uint32_t count, BOOL notify, POExecutionContext* ctx) {
  const HostPropRow* row = RowOf(id);
  if (row == nullptr) {
    // The cast requires the aggregate to be a host object too.
    if (IPropertyObject* agg = GetAggregate(0))
      return static_cast<THostObject*>(agg->GetMapObject())->SetValueDims(id, count, notify, ctx);
    return KV_E_NO_PROPERTY;
  }
  if (row->kind != HostPropKind::kValue || row->count == 1 || row->read_only) return KV_E_READ_ONLY;
  // A row count of 0 means no limit, while a row of count 3 accepts 0 to 3 elements.
  if (row->count > 1 && count > row->count) return E_INVALIDARG;
  // Keeps the object alive until the end of the call, whatever the events and notices below set
  // off.
  ComPtr<IPropertyObject> keep(Identity());
  // ReplaceElements has no context or notice parameter and reads the current ones, so they must be
  // in place before it is called.
  CurrentContextState state(ctx, notify != 0);
  if (!row->shared_count) {
    std::vector<TStoredBinValue> elems = Elements(id);
    const uint64_t zero = 0;
    // Resizing [5, 7] to 3 gives [5, 7, 0] and to 1 gives [5]; text grows by empty strings.
    elems.resize(count, row->type == HostValueType::kText ? TStoredBinValue::Text("")
                                                          : TStoredBinValue(DescrOf(row->type), &zero));
    return ReplaceElements(id, std::move(elems));
  }
  // Elements of a shared count stand for one item each (a point of a run):
  // every such row follows, and an element nobody wrote holds no value.
  for (const HostPropRow* r : factory_->Rows()) {
    if (!r->shared_count) continue;
    std::vector<TStoredBinValue> elems = Elements(r->id);
    elems.resize(count, EmptyValue());
    HRESULT hr = ReplaceElements(r->id, std::move(elems));
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Does not check read_only or the row's count; SetValueDims does that before it calls.
HRESULT THostObject::ReplaceElements(int32_t id, std::vector<TStoredBinValue> elems) {
  const int32_t index = RowIndex(id);
  if (index < 0) return KV_E_NO_PROPERTY;
  // Read before the store is overwritten, as both the comparison and the undo action need the
  // former values.
  std::vector<TStoredBinValue> old = Elements(id);
  auto same = [&] {
    if (elems.size() != old.size()) return false;
    for (size_t i = 0; i < elems.size(); ++i)
      if (!elems[i].SameAs(old[i])) return false;
    return true;
  };
  // An equal list leaves no undo entry, event or notice behind.
  if (same()) return S_OK;
  // Stored before the event and the notice, so that whoever they reach reads the new elements.
  store_.SetElements(static_cast<uint8_t>(index), StoredElements{elems});
  // Moves old away, so same() must not be called past this point.
  RecordUndoAction(new RestoreElements(this, id, std::move(old)));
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
  // Read through get_Value and not from the store, so that rows which are computed or forwarded
  // give their value too. On failure dst is left untouched.
  HRESULT hr = get_Value(id, &v, index);
  if (FAILED(hr)) return hr;
  return CopyToTyped(v, want, dst);
}

// A null object and a failed read both give an empty text, so the result does not tell them from
// an object whose key is empty. An object without a factory is read by kPropKey.
YString KeyTextOf(IPropertyObject* object) {
  if (object == nullptr) return {};
  IPropertyObjectFactory* f = object->GetMapFactory();
  TStoredBinValue v;
  if (FAILED(object->get_Value(f ? f->get_main_key() : kPropKey, &v, 0))) return {};
  return TextOf(v);
}
