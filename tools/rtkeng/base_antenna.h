// Where the base antenna is. The session takes the base's antenna offset off
// the base position each message carries, so rtk.eng reports the antenna,
// not the mark: the mark the block gives plus the base file's
// ANTENNA: DELTA H/E/N (which the raw-data export writes as the occupation's
// mark-to-phase-centre offset).
#pragma once

#include <array>

namespace kv::rtkeng {

// `mark_llh`: latitude and longitude in degrees, ellipsoidal height in
// metres (WGS84). `delta_hen`: up, east, north in metres, as the RINEX
// header line orders them. Answers WGS84 X, Y, Z.
std::array<double, 3> BaseAntennaXyz(const std::array<double, 3>& mark_llh, const std::array<double, 3>& delta_hen);

// Latitude, longitude (degrees) and height of a WGS84 X, Y, Z.
std::array<double, 3> LlhDegrees(const std::array<double, 3>& xyz);

}  // namespace kv::rtkeng
