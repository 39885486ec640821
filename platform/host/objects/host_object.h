// The one object class behind every host class. Its values, links and
// sets live in slots laid out by its class's rows; the proxies of those
// rows read and write them through the framework's single change path.
#pragma once

#include <memory>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/map_object.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/objects/host_schema.h"

class THostClassFactory;
struct THostSourceHandleTable;
struct THostObjectHandleTable;

// One property's state in one object; which members are used depends on
// the row's kind.
struct THostSlot {
  std::vector<TStoredBinValue> elems;  // values: none when empty
  ComPtr<IPropertyObject> target;      // links: the object referred to (held)
  IPropertyObject* owner = nullptr;    // 50: the owner holds its members, not the other way round
  YString name;                        // named links: the name kept when no object matched
  ComPtr<IPropertyObjectSet> set;      // held and cross-reference sets
};

class THostObject : public TComObjectRoot,
                    public TMapPropertyObject,
                    public IGeoCoordSystem,
                    public IMetricUnit,
                    public IGeoCoordPoint {
 public:
  explicit THostObject(THostClassFactory* factory);
  ~THostObject() override;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  HRESULT FinalConstruct();
  void FinalRelease();

  IPropertyObjectFactory* GetMapFactory() override;
  HRESULT get_ValueDims(int32_t id, uint32_t* count) override;

  THostClassFactory* Factory() const { return factory_; }
  // Null when the class (bases included, aggregate not) lacks the property.
  THostSlot* Slot(int32_t id);
  const HostPropRow* RowOf(int32_t id) const;

  // The element count of a multi-valued property; new elements are zero.
  HRESULT SetValueDims(int32_t id, uint32_t count, BOOL notify, POExecutionContext* ctx);
  // A value read into the caller's type and size (integer widths
  // converted), never more bytes than the caller's type holds.
  HRESULT ReadTyped(int32_t id, const _bin_value_descr& want, void* dst, int32_t index);
  // Puts a multi-valued property back to elems, recorded like any change.
  HRESULT ReplaceElements(int32_t id, std::vector<TStoredBinValue> elems);

  // IGeoCoordSystem (datum classes)
  HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]) override;
  HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]) override;
  // IMetricUnit (unit classes)
  double to_metr(double value) override;
  double from_metr(double value) override;
  YString get_name() override;
  // IGeoCoordPoint (coordinate records hold a position; points read and
  // write theirs through their records)
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override;
  HRESULT WriteCoordPoint(const GeoCoordPoint& point) override;

 private:
  double MetresPerUnit();
  void StartLinked(size_t slot);
  HRESULT SetPosition(const GeoCoordPoint& point, bool present);
  bool HeldPosition(GeoCoordPoint* out);
  void HoldPosition(const GeoCoordPoint& point, bool present);

  THostClassFactory* factory_;  // factories live as long as the process
  std::vector<THostSlot> slots_;
  std::shared_ptr<THostSourceHandleTable> source_handles_;  // made on first request
  std::shared_ptr<THostObjectHandleTable> object_handles_;  // made on first request
};

// The generic proxy of one row.
TPropertyProxy* MakeHostProxy(const HostPropRow& row);
// The key text of an object (its class's main key), "" when none.
YString KeyTextOf(IPropertyObject* object);
