#include "platform/host/objects/host_grid_systems.h"

#include <cstring>
#include <mutex>
#include <optional>

#include "platform/framework/com_object.h"
#include "platform/framework/object_sets.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/standard_systems.h"
#include "platform/geo/transverse_mercator.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_values.h"

namespace {

constexpr int32_t kPropDatumOnly = 8, kPropDatum = 29, kPropCentralMeridian = 40, kPropScaleFactor = 41,
                  kPropFalseEasting = 42, kPropFalseNorthing = 43, kPropLatitudeOfOrigin = 44;

IGeoCoordSystem* Wgs84() {
  static IGeoCoordSystem* const datum = CreateWgs84Datum().Detach();  // for the life of the process
  return datum;
}

std::optional<double> DoubleOf(THostObject* object, int32_t id) {
  double v = 0;
  if (object->ReadTyped(id, DescrOf(HostValueType::kF64), &v, 0) != S_OK) return std::nullopt;
  return v;
}

std::optional<TransverseMercatorParams> ProjectionOf(THostObject* grid) {
  uint8_t datum_only = 0;
  grid->ReadTyped(kPropDatumOnly, DescrOf(HostValueType::kU8), &datum_only, 0);
  const auto meridian = DoubleOf(grid, kPropCentralMeridian);
  if (datum_only != 0 || !meridian) return std::nullopt;
  TransverseMercatorParams p;
  p.central_meridian = *meridian;
  p.scale_factor = DoubleOf(grid, kPropScaleFactor).value_or(1.0);
  p.false_easting = DoubleOf(grid, kPropFalseEasting).value_or(0.0);
  p.false_northing = DoubleOf(grid, kPropFalseNorthing).value_or(0.0);
  p.latitude_of_origin = DoubleOf(grid, kPropLatitudeOfOrigin).value_or(0.0);
  if (!(p.scale_factor > 0)) return std::nullopt;
  return p;
}

bool SameProjection(const TransverseMercatorParams& p, const TransverseMercatorParams& q) {
  return q.central_meridian == p.central_meridian && q.scale_factor == p.scale_factor &&
         q.false_easting == p.false_easting && q.false_northing == p.false_northing &&
         q.latitude_of_origin == p.latitude_of_origin;
}

// The projection of the last parameters this thread used: a report reads
// the grid coordinates of every point of a job through one grid.
const TransverseMercator& ProjectionFor(const TransverseMercatorParams& p) {
  thread_local std::optional<TransverseMercator> last;
  if (!last || !SameProjection(last->Params(), p)) last.emplace(p);
  return *last;
}

// The last grid position this thread computed: a point's northing, easting
// and height are read one property at a time, each from the same position.
struct LastGridPosition {
  bool valid = false;
  TransverseMercatorParams params;
  double geocentric[3];
  double grid[3];
};

void WriteDouble(IPropertyObject* object, int32_t id, double value) {
  object->set_Value(id, TStoredBinValue::Of(kBinFloat, value), 0, 0, nullptr);
}

// Answers the plain collection in everything but a lookup that misses.
class TGridSystemCollection : public TComObjectRoot, public IPropertyObjectSet {
 public:
  explicit TGridSystemCollection(IPropertyObjectSet* plain) : plain_(plain) {}
  virtual ~TGridSystemCollection() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    if (iid == IID_IUnknown || iid == IID_OF(IPropertyObjectSet))
      return kv::QueryInterfaceList<IPropertyObjectSet>(this, iid, ppv);
    return plain_->QueryInterface(iid, ppv);
  }

  HRESULT enumerate(IPropertyObjectIterator** out) override { return plain_->enumerate(out); }
  HRESULT reverse_enumerate(IPropertyObjectIterator** out) override { return plain_->reverse_enumerate(out); }
  HRESULT get_at(uint32_t index, IPropertyObject** out) override { return plain_->get_at(index, out); }
  uint32_t count() override { return plain_->count(); }
  HRESULT contains(IPropertyObject* object) override { return plain_->contains(object); }
  HRESULT insert(IPropertyObject* object, BOOL notify, POExecutionContext* ctx, int32_t index) override {
    return plain_->insert(object, notify, ctx, index);
  }
  HRESULT erase(IPropertyObject* object, BOOL notify, POExecutionContext* ctx) override {
    return plain_->erase(object, notify, ctx);
  }
  HRESULT flush(BOOL notify, POExecutionContext* ctx) override { return plain_->flush(notify, ctx); }
  HRESULT get_members_of_class(REFCLSID clsid, IPropertyObjectSet** out) override {
    return plain_->get_members_of_class(clsid, out);
  }
  HRESULT get_factory(IPropertyObjectFactory** out) override { return plain_->get_factory(out); }

  HRESULT find_by_key(const yq_com::bin_value& key, IPropertyObject** out) override {
    HRESULT hr = plain_->find_by_key(key, out);
    if (hr != S_FALSE || key.GetType() != kBinText || key.GetData() == nullptr) return hr;
    const YString name = static_cast<const char*>(key.GetData());
    const auto zone = ParseUtmZoneName(name);
    if (!zone) return hr;
    // Two threads naming the same new zone make it once.
    std::lock_guard lock(making_);
    hr = plain_->find_by_key(key, out);
    if (hr != S_FALSE) return hr;
    return MakeZone(*zone, name, out);
  }

 private:
  // Made as the collection's members are: the class's factory enters the
  // new object in this collection.
  HRESULT MakeZone(const UtmZone& zone, const YString& name, IPropertyObject** out) {
    ComPtr<IPropertyObjectFactory> factory;
    ComPtr<IPropertyObject> grid;
    HRESULT hr = KVGetPropertyObjectFactory(CLSID_HostGridSystem, &factory);
    if (SUCCEEDED(hr)) hr = KVCreatePropertyObject(factory.Get(), nullptr, &grid);
    if (FAILED(hr)) return hr;
    const TransverseMercatorParams p = UtmZoneParams(zone);
    grid->set_Value(kPropKey, TStoredBinValue::Text(name), 0, 0, nullptr);
    WriteDouble(grid.Get(), kPropCentralMeridian, p.central_meridian);
    WriteDouble(grid.Get(), kPropScaleFactor, p.scale_factor);
    WriteDouble(grid.Get(), kPropFalseEasting, p.false_easting);
    WriteDouble(grid.Get(), kPropFalseNorthing, p.false_northing);
    WriteDouble(grid.Get(), kPropLatitudeOfOrigin, p.latitude_of_origin);
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    if (SUCCEEDED(KVCoGetClassCollection(CLSID_HostDatum, &datums)) && datums)
      datums->find_by_key(TStoredBinValue::Text(kDatumNameWGS84), &wgs84);
    if (wgs84) grid->set_Object(kPropDatum, wgs84.Get(), 0, nullptr, -1);
    if (plain_->contains(grid.Get()) != S_OK) plain_->insert(grid.Get(), 0, nullptr, -1);
    *out = grid.Detach();
    return S_OK;
  }

  ComPtr<IPropertyObjectSet> plain_;
  std::mutex making_;
};

}  // namespace

HRESULT GridSystemToGeocentric(THostObject* grid, uint32_t form, const double in[3], double out[3]) {
  if (in == nullptr || out == nullptr) return E_POINTER;
  if (form != geo::kFormGrid) return Wgs84()->ToGeocentric(form, in, out);
  const auto p = ProjectionOf(grid);
  if (!p) return E_NOTIMPL;
  double blh[3] = {0, 0, in[2]};
  ProjectionFor(*p).Reverse(in[0], in[1], blh[0], blh[1]);
  return Wgs84()->ToGeocentric(geo::kFormGeodetic, blh, out);
}

HRESULT GridSystemFromGeocentric(THostObject* grid, uint32_t form, const double in[3], double out[3]) {
  if (in == nullptr || out == nullptr) return E_POINTER;
  if (form != geo::kFormGrid) return Wgs84()->FromGeocentric(form, in, out);
  const auto p = ProjectionOf(grid);
  if (!p) return E_NOTIMPL;
  thread_local LastGridPosition last;
  if (last.valid && SameProjection(last.params, *p) && std::memcmp(last.geocentric, in, sizeof last.geocentric) == 0) {
    std::memcpy(out, last.grid, sizeof last.grid);
    return S_OK;
  }
  double blh[3];
  HRESULT hr = Wgs84()->FromGeocentric(geo::kFormGeodetic, in, blh);
  if (FAILED(hr)) return hr;
  ProjectionFor(*p).Forward(blh[0], blh[1], out[0], out[1]);
  out[2] = blh[2];
  last = {true, *p, {in[0], in[1], in[2]}, {out[0], out[1], out[2]}};
  return S_OK;
}

HRESULT CreateGridSystemCollection(IPropertyObjectSet* plain, IPropertyObjectSet** out) {
  if (plain == nullptr || out == nullptr) return E_POINTER;
  TComObject<TGridSystemCollection>* made = nullptr;
  HRESULT hr = TComObject<TGridSystemCollection>::Create(&made, plain);
  if (FAILED(hr)) return hr;
  *out = made;
  return S_OK;
}
