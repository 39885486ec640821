// PROJ's cct and cs2cs as independent references for the ellipsoid computations:
// the tests run it on their few points at test time.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace geo_test {

bool HaveCct();
// Runs "cct -d 9 <operation>" on one input line of three values and answers
// the first three output values.
std::optional<std::array<double, 3>> RunCct(const std::string& operation, const std::array<double, 3>& input);

bool HaveCs2cs();
// Runs "cs2cs -f %.6f <arguments>" on one input line and answers the first
// three output values. "EPSG:4326 EPSG:32654" takes latitude, longitude and
// height and gives easting, northing, height; "+proj=longlat ... +to
// +proj=tmerc ..." takes the longitude first.
std::optional<std::array<double, 3>> RunCs2cs(const std::string& arguments, const std::array<double, 3>& input);

}  // namespace geo_test
