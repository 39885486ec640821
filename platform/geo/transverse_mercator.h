// Transverse Mercator grids (GeographicLib's series, accurate to a few
// nanometres within 35 degrees of the central meridian) and the WGS84 UTM
// zones named as users name them: "UTM 54N", "UTM 33S".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "platform/geo/geo_interfaces.h"

struct TransverseMercatorParams {
  double central_meridian = 0;    // degrees, east positive
  double scale_factor = 1;        // on the central meridian
  double false_easting = 0;       // metres
  double false_northing = 0;      // metres
  double latitude_of_origin = 0;  // degrees: where the northing is the false northing
};

// A projection on an ellipsoid (WGS84 unless given): geodetic latitude and
// longitude in radians to northing and easting in metres, and back.
class TransverseMercator {
 public:
  explicit TransverseMercator(const TransverseMercatorParams& params);
  TransverseMercator(const TransverseMercatorParams& params, double semi_major_axis, double flattening);

  void Forward(double latitude, double longitude, double& northing, double& easting) const;
  void Reverse(double northing, double easting, double& latitude, double& longitude) const;
  const TransverseMercatorParams& Params() const { return params_; }

 private:
  struct Series;  // GeographicLib's projection, made once per grid
  TransverseMercatorParams params_;
  std::shared_ptr<const Series> series_;
  double origin_northing_ = 0;  // the meridian arc to the latitude of origin, scaled
};

// A UTM zone parsed from its name: "UTM 54N", "utm 33 s" (zone 1..60;
// letters N and S for the hemisphere, spaces optional, case ignored).
struct UtmZone {
  int zone = 0;
  bool north = true;
  friend bool operator==(const UtmZone&, const UtmZone&) = default;
};
std::optional<UtmZone> ParseUtmZoneName(std::string_view name);
// The zone's constants: central meridian 6 * zone - 183, scale 0.9996,
// false easting 500000, false northing 0 (north) or 10000000 (south).
TransverseMercatorParams UtmZoneParams(const UtmZone& zone);
// "UTM 54N".
std::string UtmZoneName(const UtmZone& zone);

// A coordinate system answering the grid form (northing, easting,
// ellipsoidal height) besides the geodetic and Earth-centred forms of its
// WGS84 datum.
ComPtr<IGeoCoordSystem> CreateTransverseMercatorGrid(const TransverseMercatorParams& params);
