// A point's coordinates by kind, derived at each reading from its position
// and its job's coordinate configuration: WGS84 (17-19) and the job's datum
// (6-8, the same numbers: the stand-in knows no datum shifts), the job's
// grid (3-5), ground (9-11) and elevation (20). Latitudes and longitudes
// are held in degrees, lengths in the job's linear unit.
#include <numbers>
#include <optional>

#include "platform/geo/geo_coord_point.h"
#include "platform/geo/standard_systems.h"
#include "platform/host/objects/host_behaviours.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/host_property_ids.h"
#include "platform/host/objects/host_values.h"

namespace {

using namespace host_ids;
constexpr int32_t kPropJob = 50, kPropGrid = 28, kPropGridToGround = 30, kPropLinearUnit = 31, kPropGeoid = 33;
constexpr int32_t kPropGeoidSeparation = 2, kPropGroundOrigin = 2;
constexpr double kDegree = std::numbers::pi / 180.0;

IGeoCoordSystem* Wgs84() {
  static IGeoCoordSystem* const datum = CreateWgs84Datum().Detach();  // for the life of the process
  return datum;
}

ComPtr<IPropertyObject> ObjectOf(IPropertyObject* object, int32_t id) {
  ComPtr<IPropertyObject> target;
  if (object != nullptr) object->get_Object(id, &target, 0);
  return target;
}

// The job a point belongs to: imported points sit in their file object,
// which sits in the job, so the folder chain (50) is walked up to the job.
ComPtr<IPropertyObject> JobOf(IPropertyObject* point) {
  ComPtr<IPropertyObject> folder = ObjectOf(point, kPropJob);
  for (int depth = 0; folder && depth < 16; ++depth) {
    if (folder->is_GUID(CLSID_HostJob) == S_OK) return folder;
    folder = ObjectOf(folder.Get(), kPropJob);
  }
  return nullptr;
}

// A position as WGS84 Earth-centred coordinates; a position without a
// height is taken at height 0 (its height coordinates stay missing).
struct Position {
  double xyz[3];
  bool has_height;
};

std::optional<Position> WgsPosition(IPropertyObject* point, double geoid_separation) {
  ComPtr<IGeoCoordPoint> source;
  if (point == nullptr || FAILED(point->QueryInterface(IID_OF(IGeoCoordPoint), source.AsVoidOut())) || !source)
    return std::nullopt;
  GeoCoordPoint p(source.Get(), 0);
  if (!p.GetCoordPresent(0) || !p.GetCoordPresent(1) || p.GetSystem() == nullptr) return std::nullopt;
  const bool has_height = p.GetCoordPresent(2);
  if (!has_height) p.SetCoord(2, 0.0);
  GeoCoordPoint geodetic;
  if (!p.Convert(geodetic, Wgs84(), geo::kFormGeodetic, nullptr, nullptr)) return std::nullopt;
  double blh[3] = {geodetic.GetCoord(0), geodetic.GetCoord(1), geodetic.GetCoord(2)};
  // A height given against the geoid lies the separation below the ellipsoid's.
  if (p.GetFlags() & geo::kOrthometricHeight) blh[2] += geoid_separation;
  Position out{{}, has_height};
  if (FAILED(Wgs84()->ToGeocentric(geo::kFormGeodetic, blh, out.xyz))) return std::nullopt;
  return out;
}

// Grid northing, easting and ellipsoidal height in metres; none when the
// job's system has no grid form.
std::optional<std::array<double, 3>> GridOf(IPropertyObject* grid_system, const double xyz[3]) {
  ComPtr<IGeoCoordSystem> grid;
  if (grid_system == nullptr ||
      FAILED(grid_system->QueryInterface(IID_OF(IGeoCoordSystem), grid.AsVoidOut())) || !grid)
    return std::nullopt;
  std::array<double, 3> neh{};
  if (grid->FromGeocentric(geo::kFormGrid, xyz, neh.data()) != S_OK) return std::nullopt;
  return neh;
}

HRESULT Derive(THostObject* self, int32_t id, TStoredBinValue* out) {
  *out = EmptyValue();
  IPropertyObject* point = self->Identity();
  const ComPtr<IPropertyObject> job = JobOf(point);
  const ComPtr<IPropertyObject> geoid = ObjectOf(job.Get(), kPropGeoid);
  const double separation = NumberAt(geoid.Get(), kPropGeoidSeparation).value_or(0.0);
  const std::optional<Position> position = WgsPosition(point, separation);
  if (!position) return S_OK;
  double blh[3];
  Wgs84()->FromGeocentric(geo::kFormGeodetic, position->xyz, blh);

  ComPtr<IMetricUnit> unit;
  if (ComPtr<IPropertyObject> u = ObjectOf(job.Get(), kPropLinearUnit))
    u->QueryInterface(IID_OF(IMetricUnit), unit.AsVoidOut());
  const auto length = [&](double metres) { return unit ? unit->from_metr(metres) : metres; };
  const auto answer = [&](double value) { *out = TStoredBinValue::Of(kBinFloat, value); };
  const bool is_height = id == kPointGridHeight || id == kPointEllipsoidalHeight || id == kPointGroundHeight ||
                         id == kPointWgs84Height || id == kPointElevation;
  if (is_height && !position->has_height) return S_OK;
  // The grid height is the elevation when the job names a geoid.
  const double grid_height = geoid ? blh[2] - separation : blh[2];

  switch (id) {
    case kPointLatitude: case kPointWgs84Latitude: answer(blh[0] / kDegree); return S_OK;
    case kPointLongitude: case kPointWgs84Longitude: answer(blh[1] / kDegree); return S_OK;
    case kPointEllipsoidalHeight: case kPointWgs84Height: answer(length(blh[2])); return S_OK;
    case kPointElevation: answer(length(blh[2] - separation)); return S_OK;
    default: break;
  }
  const ComPtr<IPropertyObject> grid_system = ObjectOf(job.Get(), kPropGrid);
  const auto grid = GridOf(grid_system.Get(), position->xyz);
  if (!grid) return S_OK;
  switch (id) {
    case kPointNorthing: answer(length((*grid)[0])); return S_OK;
    case kPointEasting: answer(length((*grid)[1])); return S_OK;
    case kPointGridHeight: answer(length(grid_height)); return S_OK;
    default: break;
  }
  // Ground: the grid scaled by the point's combined scale factor about the
  // grid to ground's origin point (the grid's origin without one).
  const ComPtr<IPropertyObject> ground = ObjectOf(job.Get(), kPropGridToGround);
  if (!ground) return S_OK;
  double origin[2] = {0, 0};
  if (const ComPtr<IPropertyObject> origin_point = ObjectOf(ground.Get(), kPropGroundOrigin))
    if (const auto at = WgsPosition(origin_point.Get(), separation))
      if (const auto g = GridOf(grid_system.Get(), at->xyz)) {
        origin[0] = (*g)[0];
        origin[1] = (*g)[1];
      }
  double scale = NumberAt(point, kPointCombinedScaleFactor).value_or(1.0);
  if (!(scale > 0)) scale = 1.0;
  switch (id) {
    case kPointGroundNorthing: answer(length(origin[0] + ((*grid)[0] - origin[0]) / scale)); return S_OK;
    case kPointGroundEasting: answer(length(origin[1] + ((*grid)[1] - origin[1]) / scale)); return S_OK;
    case kPointGroundHeight: answer(length(grid_height)); return S_OK;
    default: return S_OK;
  }
}

template <int32_t Id>
HRESULT DeriveKind(THostObject* self, TStoredBinValue* out) {
  return Derive(self, Id, out);
}

}  // namespace

HostDerive PointCoordinateDerivation(int32_t id) {
  switch (id) {
    case 3: return DeriveKind<3>;
    case 4: return DeriveKind<4>;
    case 5: return DeriveKind<5>;
    case 6: return DeriveKind<6>;
    case 7: return DeriveKind<7>;
    case 8: return DeriveKind<8>;
    case 9: return DeriveKind<9>;
    case 10: return DeriveKind<10>;
    case 11: return DeriveKind<11>;
    case 17: return DeriveKind<17>;
    case 18: return DeriveKind<18>;
    case 19: return DeriveKind<19>;
    case 20: return DeriveKind<20>;
    default: return nullptr;
  }
}
