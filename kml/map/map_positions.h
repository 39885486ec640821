// The Earth-centred form in which the map view cuts a vector's chord into
// pieces: the WGS84 point an object holds, and its X, Y, Z.
#pragma once

#include <array>
#include <optional>

#include "platform/framework/property_object.h"
#include "platform/geo/geo_coord_point.h"

namespace kml_map {

// The object's point as the job converts it into WGS84 (geodetic, no
// orthometric height); empty (GetPresent() 0) when it has none.
GeoCoordPoint ReadWgs84Point(IPropertyObject* object, IPropertyObject* wgs84, IPropertyObject* metres,
                             IPropertyObject* job);

// The point in its own system's Earth-centred form (metres), when it is
// complete and every coordinate finite.
std::optional<std::array<double, 3>> CartesianCoordinates(const GeoCoordPoint& point);

// A point of `like`'s system at Earth-centred coordinates.
GeoCoordPoint CartesianPoint(const GeoCoordPoint& like, const std::array<double, 3>& xyz);

}  // namespace kml_map
