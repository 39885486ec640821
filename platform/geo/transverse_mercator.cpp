#include "platform/geo/transverse_mercator.h"

#include <GeographicLib/TransverseMercator.hpp>

#include <cctype>
#include <numbers>
#include <string>

#include "platform/framework/com_object.h"
#include "platform/geo/coord_kinds.h"
#include "platform/geo/geo_calc.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

struct TransverseMercator::Series {
  Series(double a, double f, double k0) : projection(a, f, k0) {}
  GeographicLib::TransverseMercator projection;
};

TransverseMercator::TransverseMercator(const TransverseMercatorParams& params)
    : TransverseMercator(params, Ellipsoid().SemiMajorAxis(), Ellipsoid().Flattening()) {}

TransverseMercator::TransverseMercator(const TransverseMercatorParams& params, double semi_major_axis,
                                       double flattening)
    : params_(params), series_(std::make_shared<const Series>(semi_major_axis, flattening, params.scale_factor)) {
  if (params_.latitude_of_origin != 0) {
    double x = 0;
    series_->projection.Forward(params_.central_meridian, params_.latitude_of_origin, params_.central_meridian, x,
                                origin_northing_);
  }
}

void TransverseMercator::Forward(double latitude, double longitude, double& northing, double& easting) const {
  double x = 0, y = 0;
  series_->projection.Forward(params_.central_meridian, latitude / kDegree, longitude / kDegree, x, y);
  easting = x + params_.false_easting;
  northing = y - origin_northing_ + params_.false_northing;
}

void TransverseMercator::Reverse(double northing, double easting, double& latitude, double& longitude) const {
  double lat = 0, lon = 0;
  series_->projection.Reverse(params_.central_meridian, easting - params_.false_easting,
                              northing - params_.false_northing + origin_northing_, lat, lon);
  latitude = lat * kDegree;
  longitude = lon * kDegree;
}

std::optional<UtmZone> ParseUtmZoneName(std::string_view name) {
  std::string s;
  for (char c : name)
    if (c != ' ') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.size() < 5 || s.compare(0, 3, "UTM") != 0) return std::nullopt;
  const char hemisphere = s.back();
  if (hemisphere != 'N' && hemisphere != 'S') return std::nullopt;
  const std::string digits = s.substr(3, s.size() - 4);
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  int zone = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    zone = zone * 10 + (c - '0');
  }
  if (zone < 1 || zone > 60) return std::nullopt;
  return UtmZone{zone, hemisphere == 'N'};
}

TransverseMercatorParams UtmZoneParams(const UtmZone& zone) {
  TransverseMercatorParams p;
  p.central_meridian = 6.0 * zone.zone - 183.0;
  p.scale_factor = 0.9996;
  p.false_easting = 500000.0;
  p.false_northing = zone.north ? 0.0 : 10000000.0;
  p.latitude_of_origin = 0.0;
  return p;
}

std::string UtmZoneName(const UtmZone& zone) {
  return "UTM " + std::to_string(zone.zone) + (zone.north ? "N" : "S");
}

namespace {

class TTransverseMercatorGrid : public TComObjectRoot, public IGeoCoordSystem {
 public:
  explicit TTransverseMercatorGrid(const TransverseMercatorParams& params) : projection_(params) {}
  virtual ~TTransverseMercatorGrid() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IGeoCoordSystem>(this, iid, ppv); }

  HRESULT ToGeocentric(uint32_t form, const double in[3], double out[3]) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    double v[3] = {in[0], in[1], in[2]};
    if (form == geo::kFormGrid) {
      projection_.Reverse(in[0], in[1], v[0], v[1]);
    } else if (form == geo::kFormCartesian) {
      for (int i = 0; i < 3; ++i) out[i] = in[i];
      return S_OK;
    } else if (form != geo::kFormGeodetic) {
      return E_NOTIMPL;
    }
    ellipsoid_.BLH_to_XYZ(v[0], v[1], v[2]);
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    return S_OK;
  }
  HRESULT FromGeocentric(uint32_t form, const double in[3], double out[3]) override {
    if (in == nullptr || out == nullptr) return E_POINTER;
    double v[3] = {in[0], in[1], in[2]};
    if (form == geo::kFormCartesian) {
      for (int i = 0; i < 3; ++i) out[i] = in[i];
      return S_OK;
    }
    if (form != geo::kFormGeodetic && form != geo::kFormGrid) return E_NOTIMPL;
    ellipsoid_.XYZ_to_BLH(v[0], v[1], v[2]);
    if (form == geo::kFormGrid) {
      double n = 0, e = 0;
      projection_.Forward(v[0], v[1], n, e);
      v[0] = n;
      v[1] = e;
    }
    for (int i = 0; i < 3; ++i) out[i] = v[i];
    return S_OK;
  }

 private:
  TransverseMercator projection_;
  Ellipsoid ellipsoid_;
};

}  // namespace

ComPtr<IGeoCoordSystem> CreateTransverseMercatorGrid(const TransverseMercatorParams& params) {
  TComObject<TTransverseMercatorGrid>* object = nullptr;
  if (TComObject<TTransverseMercatorGrid>::Create(&object, params) != S_OK) return nullptr;
  return ComPtr<IGeoCoordSystem>::Adopt(object);
}
