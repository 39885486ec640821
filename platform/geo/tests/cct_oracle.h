// PROJ's cct as an independent reference for the ellipsoid computations:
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

}  // namespace geo_test
