// The one object class behind every host class. What it holds lives in
// its store, keyed by its class's rows; the proxies of those rows read and
// write it through the framework's single change path. The interfaces
// that only some classes answer (coordinate systems, units, positions,
// pictures, the stand-in project's maps) are small faces made on demand.
#pragma once

#include <memory>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/map_object.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/objects/host_schema.h"
#include "platform/host/objects/host_store.h"

class THostClassFactory;

class THostObject : public TComObjectRoot, public TMapPropertyObject {
 public:
  explicit THostObject(THostClassFactory* factory);
  ~THostObject() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct();
  void FinalRelease();

  IPropertyObjectFactory* GetMapFactory() override;
  HRESULT get_ValueDims(int32_t id, uint32_t* count) override;
  HRESULT set_ValueDims(int32_t id, uint32_t count, BOOL notify, POExecutionContext* ctx) override {
    return SetValueDims(id, count, notify, ctx);
  }
  // A write of a plain value with neither context nor notice (as a load
  // writes) goes straight into the store; every other write takes the
  // framework's change path.
  HRESULT set_Value(int32_t id, const yq_com::bin_value& value, int32_t index, BOOL notify,
                    POExecutionContext* ctx) override;

  // The object storage's reads and writes (host_stored_state.cpp): a value
  // held plainly goes straight into or out of the store, the store of a
  // read object is allocated once, with room for the links that follow,
  // and links and members views are bound without the change path, which
  // a read without context or notice runs for nothing. Anything else takes
  // the framework's way through the proxies.
  void LoadValues(TLoadedValues& values) override;
  HRESULT LoadLink(int32_t id, IPropertyObject* target) override;
  HRESULT LoadMembers(int32_t id, IPropertyObject* const* members, size_t count) override;
  HRESULT StoredValue(int32_t id, std::vector<TStoredBinValue>* elements) override;
  void StoredMembers(int32_t id, std::vector<IPropertyObject*>* members) override;
  // A value that is its store entry alone: not computed, read-only,
  // forwarded to a linked object or counted with other rows.
  static bool HeldPlainly(const HostPropRow& r) {
    return r.kind == HostPropKind::kValue && !r.read_only && r.derive == nullptr && r.forward_via == 0 &&
           !r.shared_count;
  }

  // A set row with an end point (host_observation_ends.h) keeps it in step.
  void OnHeldSetChanged(int32_t id, BOOL notify, POExecutionContext* ctx) override;

  THostClassFactory* Factory() const { return factory_; }
  // Null when the class (bases included, aggregate not) lacks the property.
  const HostPropRow* RowOf(int32_t id) const;
  // The row's place in the class, the key of its entry in the store; -1
  // when the class lacks the property.
  int32_t RowIndex(int32_t id) const;
  THostStore& Store() { return store_; }
  const THostStore& Store() const { return store_; }
  void Prefetch() const override {
    TMapPropertyObjectImp::Prefetch();
    store_.Prefetch();
  }

  // The elements of a value property as typed values.
  std::vector<TStoredBinValue> Elements(int32_t id) const;
  uint32_t ElementCount(int32_t id) const;
  // The set a set property holds, made when first asked for.
  IPropertyObjectSet* HeldSet(int32_t id);

  // The element count of a multi-valued property; new elements are zero.
  HRESULT SetValueDims(int32_t id, uint32_t count, BOOL notify, POExecutionContext* ctx);
  // A value read into the caller's type and size (integer widths
  // converted), never more bytes than the caller's type holds.
  HRESULT ReadTyped(int32_t id, const _bin_value_descr& want, void* dst, int32_t index);
  // Puts a multi-valued property back to elems, recorded like any change.
  HRESULT ReplaceElements(int32_t id, std::vector<TStoredBinValue> elems);

  // What the geo faces answer (host_geo_faces.cpp): datum classes convert,
  // unit classes scale, coordinate records hold a position and points read
  // and write theirs through their records.
  HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]);
  HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]);
  double MetresPerUnit();
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out);
  HRESULT WriteCoordPoint(const GeoCoordPoint& point);

 private:
  // What only a few objects need: the faces some classes answer (kept, so
  // that a datum or a unit always answers the same pointer) and the
  // stand-in project's handle tables.
  struct Rare;
  Rare& RareParts();
  void StartLinked(uint8_t row, const HostPropRow& r);
  HRESULT SetPosition(const GeoCoordPoint& point, bool present);
  bool HeldPosition(GeoCoordPoint* out);
  void HoldPosition(const GeoCoordPoint& point, bool present);

  THostClassFactory* factory_;  // factories live as long as the process
  THostStore store_;
};

// The generic proxy of one row.
TPropertyProxy* MakeHostProxy(const HostPropRow& row);
// The key text of an object (its class's main key), "" when none.
YString KeyTextOf(IPropertyObject* object);
