// Property ids of the host's points and observations that readers outside
// the host (reports, maps) name. The rows themselves are in
// host_schema_*.cpp; docs/object-model.md says how each is derived.
#pragma once

#include <cstdint>

namespace host_ids {

// Points. Coordinates by kind, derived from the point's position: grid
// (3-5) in the job's grid system and linear unit, geodetic (6-8) in the
// job's datum, ground (9-11) through the job's grid to ground, WGS84
// (17-19), elevation (20). Latitudes and longitudes are held in degrees.
inline constexpr int32_t kPointNorthing = 3;
inline constexpr int32_t kPointEasting = 4;
inline constexpr int32_t kPointGridHeight = 5;
inline constexpr int32_t kPointLatitude = 6;
inline constexpr int32_t kPointLongitude = 7;
inline constexpr int32_t kPointEllipsoidalHeight = 8;
inline constexpr int32_t kPointGroundNorthing = 9;
inline constexpr int32_t kPointGroundEasting = 10;
inline constexpr int32_t kPointGroundHeight = 11;
inline constexpr int32_t kPointWgs84Latitude = 17;
inline constexpr int32_t kPointWgs84Longitude = 18;
inline constexpr int32_t kPointWgs84Height = 19;
inline constexpr int32_t kPointElevation = 20;
inline constexpr int32_t kPointCombinedScaleFactor = 66;
inline constexpr int32_t kPointAngle = 81;  // degrees

// GPS observations: precisions and local components derived at the start
// point (metres).
inline constexpr int32_t kGpsHorizontalPrecision = 17;
inline constexpr int32_t kGpsVerticalPrecision = 18;
inline constexpr int32_t kGpsDx = 19;
inline constexpr int32_t kGpsDy = 20;
inline constexpr int32_t kGpsDz = 21;
inline constexpr int32_t kGpsLength = 24;
inline constexpr int32_t kGpsNorth = 25;
inline constexpr int32_t kGpsEast = 26;
inline constexpr int32_t kGpsUp = 27;
inline constexpr int32_t kGpsMethod = 46;
inline constexpr int32_t kGpsSolution = 60;
inline constexpr int32_t kGpsAdjustment = 100;

// Total-station observations: derived from the slope distance and the
// zenith angle (radians, metres).
inline constexpr int32_t kTsStationName = 1;
inline constexpr int32_t kTsHorizontalDistance = 8;
inline constexpr int32_t kTsVerticalAngle = 9;
inline constexpr int32_t kTsVerticalDistance = 12;
inline constexpr int32_t kTsKind = 73;

// Drawing objects. A road element links the point it runs through (the
// road library reads the road's elements, owned through 50, in order).
inline constexpr int32_t kRoadElementKind = 1;
inline constexpr int32_t kRoadElementPoint = 55;
// A surface's and a contour line's vertices: positions read by index
// through the object's coordinate-point face; the count is the surface's
// corner elements' reach, resp. the line's 11.
inline constexpr int32_t kSurfaceVertices = 2;
inline constexpr int32_t kContourLineVertexCount = 11;

// Project options the property classes read.
inline constexpr int32_t kUnitOptionsLinearUnit = 31;
inline constexpr int32_t kUnitOptionsAngularUnit = 32;
inline constexpr int32_t kPrecisionDistanceDecimals = 40;
inline constexpr int32_t kPrecisionDmsDecimals = 43;
inline constexpr int32_t kPrecisionAngleDecimals = 44;
inline constexpr int32_t kTimeDisplayMode = 10;

}  // namespace host_ids
