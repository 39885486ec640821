// The numbers a coordinate point and a conversion carry. docs/coordinate-kinds.md
// holds the same table for readers outside the code.
#pragma once

#include <cstdint>

namespace geo {

// The flag word of a coordinate point; its low bits are also the form asked
// of a conversion.
inline constexpr uint32_t kFormMask = 0x3;
inline constexpr uint32_t kFormCartesian = 0x0;  // Earth-centred X, Y, Z
inline constexpr uint32_t kFormGeodetic = 0x1;   // latitude, longitude, ellipsoidal height
inline constexpr uint32_t kFormGrid = 0x2;       // northing, easting, height of a plane system
// One presence bit per coordinate: 0x4 the first, 0x8 the second, 0x10 the third.
inline constexpr uint32_t kPresentFirst = 0x4;
inline constexpr uint32_t kPresentMask = 0x1C;
// The height is orthometric (above the geoid) rather than ellipsoidal.
inline constexpr uint32_t kOrthometricHeight = 0x20;
// Read from an object for a ground system or a localization.
inline constexpr uint32_t kPointGroundCase = 0x1000;
// Whole flag words used to build points: Earth-centred and geodetic with all
// three coordinates present.
inline constexpr uint32_t kCartesianComplete = kFormCartesian | kPresentMask;  // 28
inline constexpr uint32_t kGeodeticComplete = kFormGeodetic | kPresentMask;    // 29

// Conversion flags beyond the form and kOrthometricHeight.
inline constexpr uint32_t kConvertUnitsOnly = 0x80;          // same system: units only, no default geoid
inline constexpr uint32_t kRefuseLocalization = 0x10000;
inline constexpr uint32_t kRefuseGroundSystem = 0x20000;
inline constexpr uint32_t kAllComponents = 0xFFFFFFFFu;

// Coordinate kinds that callers of the coordinate helpers name: 1 (and any
// kind not listed) a plane or grid kind, 4, 8, 16 and 64 the datum kinds,
// which read a point as geodetic coordinates of a datum.
inline constexpr int32_t kKindGrid = 1;
inline constexpr int32_t kKindDatum = 4;
inline constexpr bool IsDatumKind(int32_t kind) { return kind == 4 || kind == 8 || kind == 16 || kind == 64; }

// Angular units of a point, indices into AngularUnitCoef.
inline constexpr int32_t kAngleDegrees = 0;  // shown as degrees, minutes, seconds
inline constexpr int32_t kAngleGons = 1;
inline constexpr int32_t kAngleRadians = 2;
inline constexpr int32_t kAngleDecimalDegrees = 3;
inline constexpr int32_t kAngularUnitCount = 4;

}  // namespace geo
