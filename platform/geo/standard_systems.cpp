/*
 * Supplies coordinate system and linear unit objects behind the IGeoCoordSystem and IMetricUnit
 * interfaces. A datum copies the caller's three values into the output array and lets its
 * Ellipsoid convert them there, while a unit holds a single factor to metres. The exported
 * functions build both through Make, which returns null when the object cannot be created, so
 * callers have to check the pointer.
 */
#include "platform/geo/standard_systems.h"

#include "platform/framework/com_object.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_calc.h"

namespace {

class TGeodeticDatum : public TComObjectRoot, public IGeoCoordSystem {
 public:
  TGeodeticDatum(double a, double f) : ellipsoid_(a, f) {}
  virtual ~TGeodeticDatum() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IGeoCoordSystem>(this, iid, ppv); }

  // The values are copied first and converted in out, so in and out may be the same array. For a
  // form other than Cartesian or geodetic, out already holds the raw input when E_NOTIMPL comes
  // back, so the result code decides whether out means anything.
  HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    if (form == geo::kFormCartesian) return S_OK;
    if (form != geo::kFormGeodetic) return E_NOTIMPL;
    ellipsoid_.BLH_to_XYZ(out[0], out[1], out[2]);
    return S_OK;
  }
  HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    for (int i = 0; i < 3; ++i) out[i] = in[i];
    if (form == geo::kFormCartesian) return S_OK;
    if (form != geo::kFormGeodetic) return E_NOTIMPL;
    ellipsoid_.XYZ_to_BLH(out[0], out[1], out[2]);
    return S_OK;
  }

 private:
  Ellipsoid ellipsoid_;
};

class TLinearUnit : public TComObjectRoot, public IMetricUnit {
 public:
  TLinearUnit(YString name, double metres) : name_(std::move(name)), metres_(metres) {}
  virtual ~TLinearUnit() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IMetricUnit>(this, iid, ppv); }

  double to_metr(double value) override { return value * metres_; }
  double from_metr(double value) override { return value / metres_; }
  YString get_name() override { return name_; }

 private:
  YString name_;
  double metres_;
};

template <class I, class T, class... A>
ComPtr<I> Make(A&&... args) {
  TComObject<T>* object = nullptr;
  if (TComObject<T>::Create(&object, std::forward<A>(args)...) != S_OK) return nullptr;
  return ComPtr<I>::Adopt(object);
}

}  // namespace

ComPtr<IGeoCoordSystem> CreateGeodeticDatum(double semi_major_axis, double flattening) {
  return Make<IGeoCoordSystem, TGeodeticDatum>(semi_major_axis, flattening);
}

// The axis and flattening come from a default-constructed Ellipsoid, which keeps the constants in
// one place.
ComPtr<IGeoCoordSystem> CreateWgs84Datum() {
  Ellipsoid wgs84;
  return CreateGeodeticDatum(wgs84.SemiMajorAxis(), wgs84.Flattening());
}

ComPtr<IMetricUnit> CreateMetricUnit(const YString& name, double metres_per_unit) {
  // The negated comparison refuses NaN as well as zero and negative factors; from_metr divides by
  // this value.
  if (!(metres_per_unit > 0)) return nullptr;
  return Make<IMetricUnit, TLinearUnit>(name, metres_per_unit);
}

ComPtr<IMetricUnit> CreateMetersUnit() { return CreateMetricUnit(kUnitNameMeters, 1.0); }
