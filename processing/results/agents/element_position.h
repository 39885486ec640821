// The position a kinematic element's point gets from its raw epoch: the
// rover's raw data may carry a position per epoch (Earth-centred WGS84 at
// the antenna's phase centre); the point is the mark beneath it.
#pragma once

#include <cstdint>

#include "platform/geo/geo_coord_point.h"

namespace kvresults {

// The coordinate kind's bit saying the record holds a position of its own,
// as the host marks every position a computation gave a point.
inline constexpr uint32_t kElementPositionPresent = 0x8000;

// From a raw epoch record (platform/gnssraw/raw_epoch_record.h): when its
// solution flags say a position is present, that position as geodetic
// WGS84 coordinates in metres, its height lowered by `antenna_up` (the
// mark to the phase centre), with kElementPositionPresent in its kind.
// False, and `out` untouched, for an epoch without a position or one that
// cannot be converted.
bool ElementPositionOfEpoch(const uint8_t* raw_epoch, double antenna_up, GeoCoordPoint* out);

}  // namespace kvresults
