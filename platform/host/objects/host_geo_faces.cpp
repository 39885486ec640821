#include "platform/host/objects/host_geo_faces.h"

#include <new>

#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_tear_off.h"

namespace {

IPropertyObject* Main(THostObject* object) { return static_cast<IPropertyObject*>(object); }

class CoordPointFace final : public THostTearOff<IGeoCoordPoint> {
 public:
  explicit CoordPointFace(THostObject* object) : THostTearOff(Main(object)), object_(object) {}
  HRESULT ReadCoordPoint(uint32_t flags, GeoCoordPoint* out) override { return object_->ReadCoordPoint(flags, out); }
  HRESULT WriteCoordPoint(const GeoCoordPoint& point) override { return object_->WriteCoordPoint(point); }

 private:
  THostObject* object_;
};

}  // namespace

HRESULT THostCoordSystemFace::QueryInterface(REFIID iid, void** ppv) { return Main(object_)->QueryInterface(iid, ppv); }
ULONG THostCoordSystemFace::AddRef() { return Main(object_)->AddRef(); }
ULONG THostCoordSystemFace::Release() { return Main(object_)->Release(); }
HRESULT THostCoordSystemFace::ToGeocentric(uint32_t form, const double in[3], double out[3]) {
  return object_->ToGeocentric(form, in, out);
}
HRESULT THostCoordSystemFace::FromGeocentric(uint32_t form, const double in[3], double out[3]) {
  return object_->FromGeocentric(form, in, out);
}

HRESULT THostMetricUnitFace::QueryInterface(REFIID iid, void** ppv) { return Main(object_)->QueryInterface(iid, ppv); }
ULONG THostMetricUnitFace::AddRef() { return Main(object_)->AddRef(); }
ULONG THostMetricUnitFace::Release() { return Main(object_)->Release(); }
double THostMetricUnitFace::to_metr(double value) { return value * object_->MetresPerUnit(); }
double THostMetricUnitFace::from_metr(double value) { return value / object_->MetresPerUnit(); }
YString THostMetricUnitFace::get_name() { return KeyTextOf(Main(object_)); }
double THostMetricUnitFace::get_scale() { return 1.0 / object_->MetresPerUnit(); }

HRESULT THostUnitOptionsFace::QueryInterface(REFIID iid, void** ppv) { return Main(object_)->QueryInterface(iid, ppv); }
ULONG THostUnitOptionsFace::AddRef() { return Main(object_)->AddRef(); }
ULONG THostUnitOptionsFace::Release() { return Main(object_)->Release(); }

HRESULT THostUnitOptionsFace::GetLinearUnit(IUnknown** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertyObject> unit;
  Main(object_)->get_Object(kUnitOptionsLinearUnit, &unit, 0);
  if (!unit) return S_FALSE;
  return unit->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CreateCoordPointFace(THostObject* object, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* face = new (std::nothrow) CoordPointFace(object);
  if (face == nullptr) return E_OUTOFMEMORY;
  *out = static_cast<IGeoCoordPoint*>(face);
  return S_OK;
}
