// A GPS observation's vector turned into the local north-east-up frame of
// its start point (WGS84 latitude and longitude of the start point's
// position): R·(dX, dY, dZ) with R = DneuDxyz, and the covariance of
// 90-95 (sigmas X, Y, Z; correlations XY, XZ, YZ) as R·C·Rᵀ.
#include "platform/host/objects/host_gps_vector.h"

#include <cmath>
#include <new>

#include "platform/geo/geo_calc.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/gps_vector.h"
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/host_tear_off.h"
#include "platform/host/objects/host_values.h"

namespace {

using namespace host_ids;
constexpr int32_t kPropStartPoint = 3, kPropSigmaX = 90, kPropRhoXY = 93;

std::optional<double> NumberOf(IPropertyObject* object, int32_t id) {
  TStoredBinValue v;
  if (object == nullptr || FAILED(object->get_Value(id, &v, 0)) || v.GetType() != kBinFloat) return std::nullopt;
  if (v.GetByteSize() == sizeof(double)) return *static_cast<const double*>(v.GetData());
  if (v.GetByteSize() == sizeof(float)) return *static_cast<const float*>(v.GetData());
  return std::nullopt;
}

// The rotation into the local frame at the start point; none without a
// start point position.
std::optional<matr3_3> LocalFrame(IPropertyObject* observation) {
  ComPtr<IPropertyObject> start;
  observation->get_Object(kPropStartPoint, &start, 0);
  ComPtr<IGeoCoordPoint> source;
  if (!start || FAILED(start->QueryInterface(IID_OF(IGeoCoordPoint), source.AsVoidOut())) || !source)
    return std::nullopt;
  GeoCoordPoint p(source.Get(), 0);
  if (!p.GetCoordPresent(2)) p.SetCoord(2, 0.0);  // the frame does not depend on the height
  static IGeoCoordSystem* const wgs84 = CreateWgs84Datum().Detach();
  GeoCoordPoint geodetic;
  if (!p.Convert(geodetic, wgs84, geo::kFormGeodetic, nullptr, nullptr)) return std::nullopt;
  return DneuDxyz(geodetic.GetCoord(0), geodetic.GetCoord(1));
}

std::optional<triad> LocalVector(THostObject* self) {
  const auto vector = ReadGpsVector(self->Identity());
  if (!vector) return std::nullopt;
  const auto r = LocalFrame(self->Identity());
  if (!r) return std::nullopt;
  return *r * triad{(*vector)[0], (*vector)[1], (*vector)[2]};
}

// The local covariance's north-north + east-east and up-up; none without
// sigmas (correlations without a value count as 0).
std::optional<std::array<double, 2>> LocalVariances(THostObject* self) {
  IPropertyObject* o = self->Identity();
  double sigma[3], rho[3];
  for (int i = 0; i < 3; ++i) {
    const auto s = NumberOf(o, kPropSigmaX + i);
    if (!s) return std::nullopt;
    sigma[i] = *s;
    rho[i] = NumberOf(o, kPropRhoXY + i).value_or(0.0);
  }
  const auto r = LocalFrame(o);
  if (!r) return std::nullopt;
  double c[3][3];
  c[0][0] = sigma[0] * sigma[0];
  c[1][1] = sigma[1] * sigma[1];
  c[2][2] = sigma[2] * sigma[2];
  c[0][1] = c[1][0] = rho[0] * sigma[0] * sigma[1];
  c[0][2] = c[2][0] = rho[1] * sigma[0] * sigma[2];
  c[1][2] = c[2][1] = rho[2] * sigma[1] * sigma[2];
  // Diagonal of R·C·Rᵀ: row i of R against C against row i of R.
  double diagonal[3];
  for (int i = 0; i < 3; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) sum += (*r)(i, j) * c[j][k] * (*r)(i, k);
    diagonal[i] = sum;
  }
  return std::array<double, 2>{diagonal[0] + diagonal[1], diagonal[2]};
}

HRESULT Answer(std::optional<double> value, TStoredBinValue* out) {
  *out = value && std::isfinite(*value) ? TStoredBinValue::Of(kBinFloat, *value) : EmptyValue();
  return S_OK;
}

HRESULT LocalComponent(THostObject* self, int i, TStoredBinValue* out) {
  const auto local = LocalVector(self);
  return Answer(local ? std::optional<double>((*local)[i]) : std::nullopt, out);
}

class GpsVectorFace final : public THostTearOff<IGpsVector> {
 public:
  explicit GpsVectorFace(IPropertyObject* object) : THostTearOff(object) {}
  HRESULT GetVector(uint32_t, double out[3]) override {
    if (out == nullptr) return E_POINTER;
    const auto vector = ReadGpsVector(Object());
    if (!vector) return KV_E_NO_VECTOR;
    for (int i = 0; i < 3; ++i) out[i] = (*vector)[i];
    return S_OK;
  }
};

}  // namespace

std::optional<std::array<double, 3>> ReadGpsVector(IPropertyObject* observation) {
  std::array<double, 3> v{};
  for (int i = 0; i < 3; ++i) {
    const auto c = NumberOf(observation, kGpsDx + i);
    if (!c) return std::nullopt;
    v[static_cast<size_t>(i)] = *c;
  }
  return v;
}

HRESULT CreateGpsVectorFace(THostObject* object, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* face = new (std::nothrow) GpsVectorFace(object->Identity());
  if (face == nullptr) return E_OUTOFMEMORY;
  *out = static_cast<IGpsVector*>(face);
  return S_OK;
}

HRESULT DeriveGpsLength(THostObject* self, TStoredBinValue* out) {
  const auto v = ReadGpsVector(self->Identity());
  return Answer(v ? std::optional<double>(std::sqrt((*v)[0] * (*v)[0] + (*v)[1] * (*v)[1] + (*v)[2] * (*v)[2]))
                  : std::nullopt,
                out);
}

HRESULT DeriveGpsNorth(THostObject* self, TStoredBinValue* out) { return LocalComponent(self, 0, out); }
HRESULT DeriveGpsEast(THostObject* self, TStoredBinValue* out) { return LocalComponent(self, 1, out); }
HRESULT DeriveGpsUp(THostObject* self, TStoredBinValue* out) { return LocalComponent(self, 2, out); }

HRESULT DeriveGpsHorizontalPrecision(THostObject* self, TStoredBinValue* out) {
  const auto v = LocalVariances(self);
  return Answer(v ? std::optional<double>(std::sqrt((*v)[0])) : std::nullopt, out);
}

HRESULT DeriveGpsVerticalPrecision(THostObject* self, TStoredBinValue* out) {
  const auto v = LocalVariances(self);
  return Answer(v ? std::optional<double>(std::sqrt((*v)[1])) : std::nullopt, out);
}
