/*
 * Takes an object's WGS84 point to Earth-centred X, Y, Z and wraps computed triples as points
 * again, so that callers can divide a chord with plain linear arithmetic.
 */
#include "kml/map/map_positions.h"

#include <cmath>

#include "framework/coords/coordinate_helpers.h"
#include "platform/geo/coord_kinds.h"

namespace kml_map {
namespace {

// The writers ask for geodetic coordinates (kind 4): KML heights are
// ellipsoidal.
constexpr int32_t kKindGeodetic = 4;

bool CompleteAndFinite(const GeoCoordPoint& point) {
  // Demands the full mask, so a point lacking one coordinate is refused even if the others are
  // good.
  if (point.GetPresent() != geo::kPresentMask) return false;
  for (int d = 0; d < GeoCoordPoint::kDirections; ++d) {
    if (!std::isfinite(point.GetCoord(d))) return false;
  }
  return true;
}

}  // namespace

GeoCoordPoint ReadWgs84Point(IPropertyObject* object, IPropertyObject* wgs84, IPropertyObject* metres,
                             IPropertyObject* job) {
  // The empty point needs no special care from callers: CartesianCoordinates turns it into
  // nullopt.
  if (object == nullptr) return GeoCoordPoint();
  return GeoCoordPointToProperties(object, wgs84, metres, nullptr, kKindGeodetic, false, nullptr, 0, job);
}

std::optional<std::array<double, 3>> CartesianCoordinates(const GeoCoordPoint& point) {
  if (!CompleteAndFinite(point)) return std::nullopt;
  GeoCoordPoint cartesian;
  if (!point.Convert(cartesian, point.GetSystem(), geo::kFormCartesian, nullptr, nullptr)) return std::nullopt;
  // The converted point is tested like the input, so callers never calculate with NaN or infinity.
  if (!CompleteAndFinite(cartesian)) return std::nullopt;
  return std::array<double, 3>{cartesian.GetCoord(0), cartesian.GetCoord(1), cartesian.GetCoord(2)};
}

GeoCoordPoint CartesianPoint(const GeoCoordPoint& like, const std::array<double, 3>& xyz) {
  return GeoCoordPoint(like.GetSystem(), xyz[0], xyz[1], xyz[2], geo::kCartesianComplete);
}

}  // namespace kml_map
