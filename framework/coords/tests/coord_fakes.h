// Small stand-ins for the host's coordinate objects (systems, ground
// systems, localizations, the project, points) and a converter that records
// what it is asked to convert, for testing the routing of conversions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/coords/coordinate_helpers.h"
#include "platform/framework/com_object.h"

namespace coords_test {

class FakeObject : public TComObjectRoot,
                   public IPropertyObject,
                   public IGeoCoordSystem,
                   public IGeoid,
                   public IGeoCoordPoint {
 public:
  explicit FakeObject(std::string name) : name(std::move(name)) {}
  virtual ~FakeObject() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);

  std::string name;
  std::vector<GUID> classes;
  bool answers_system = false;
  bool answers_geoid = false;
  std::map<int32_t, ComPtr<IPropertyObject>> objects;
  std::map<int32_t, uint8_t> bytes;
  std::map<int32_t, float> floats;
  std::optional<GeoCoordPoint> point;
  std::vector<uint32_t> point_reads;  // the flags of each read

  // IPropertyObject: what the coordinate helpers read.
  HRESULT get_Value(int32_t id, yq_com::bin_value* value, int32_t index) override;
  HRESULT get_Object(int32_t id, IPropertyObject** out, int32_t index) override;
  HRESULT is_GUID(REFGUID id) override;
  HRESULT is_CLSID(REFCLSID clsid) override { return is_GUID(clsid); }
  HRESULT get_Value_raw(int32_t id, void* data, int32_t index) override;
  // The rest answers E_NOTIMPL.
  HRESULT set_Value(int32_t, const yq_com::bin_value&, int32_t, BOOL, POExecutionContext*) override;
  HRESULT IsValidValue(int32_t, const yq_com::bin_value&, int32_t) override;
  HRESULT set_Object(int32_t, IPropertyObject*, BOOL, POExecutionContext*, int32_t) override;
  HRESULT get_Members(int32_t, const GUID*, IPropertyObjectSet**) override;
  HRESULT get_ValueDims(int32_t, uint32_t*) override;
  uint32_t get_value_flags(int32_t) override { return 0; }
  HRESULT IsValidProperty(int32_t) override;
  HRESULT SetEmpty(int32_t, int32_t, BOOL, POExecutionContext*) override;
  HRESULT DestroyObject(BOOL, POExecutionContext*) override;
  HRESULT CopyObject(IPropertyObject*, uint32_t, POExecutionContext*) override;
  HRESULT get_Handle(uint32_t*) override;
  HRESULT set_Handle(uint32_t) override;
  HRESULT get_CLSID(GUID*) override;
  HRESULT SendEvent(int32_t, int32_t, uint32_t, IPropertyObject*, uint32_t) override;
  HRESULT SendPost(int32_t, int32_t, uint32_t, IUnknown*, uint32_t) override;
  HRESULT PostInit() override { return S_OK; }
  HRESULT set_Value_raw(int32_t, const void*, uint32_t, BOOL, POExecutionContext*) override;
  IPropertyObjectFactory* GetMapFactory() override { return nullptr; }
  TMapPropertyObjectImp* GetMapObject() override { return nullptr; }

  // IGeoCoordSystem: never reached through the recording converter.
  HRESULT ToGeocentric(uint32_t, const double[3], double[3]) override { return E_NOTIMPL; }
  HRESULT FromGeocentric(uint32_t, const double[3], double[3]) override { return E_NOTIMPL; }
  // IGeoid
  HRESULT GetSeparation(double, double, double* separation) override;
  // IGeoCoordPoint
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override;
  HRESULT WriteCoordPoint(const GeoCoordPoint& point) override;
};

using Fake = TComObject<FakeObject>;
ComPtr<Fake> MakeFake(const std::string& name);
// The fake's name behind a system or geoid interface; "none" for null.
std::string NameOf(IUnknown* object);

struct Conversion {
  std::string from, to;
  uint32_t flags;   // as asked
  uint32_t point_flags;  // the flag word of the point handed over
  IMetricUnit* unit;
  std::string geoid;
};

// Records every conversion; answers the point relabelled into the target in
// the asked form, or refuses when told to.
class RecordingConverter final : public ICoordConverter {
 public:
  RecordingConverter() { SetCoordConverter(this); }
  ~RecordingConverter() { SetCoordConverter(nullptr); }
  bool Convert(const GeoCoordPoint& point, GeoCoordPoint& result, IGeoCoordSystem* target, uint32_t flags,
               IMetricUnit* unit, IGeoid* geoid) override;

  std::vector<Conversion> calls;
  bool refuse = false;
};

}  // namespace coords_test
