// The local north-east-up frame of the GPS importers: the rotation from
// Earth-centred differences to local ones at a position, and a position
// covariance carried into that frame.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"
#include "platform/geo/adj_math.h"
#include "platform/geo/geo_coord_point.h"

// The host's WGS84 datum and its metre, in which the frame is found.
struct LocalFrameSystems {
  IPropertyObject* wgs84;
  IPropertyObject* metres;
};

// The rotation at the WGS84 position that `position` holds (the object's
// point, or the object itself, when `position` is null). False when no full
// position can be read there.
bool LocalFrameRotation(IPropertyObject* object, matr3_3& rotation, IPropertyObject* position,
                        const LocalFrameSystems& systems);
// The object's position covariance (properties 90 to 95) rotated into north,
// east and up at its position (property 54). False without a full position
// or without a standard deviation in property 90.
bool TransformCovarianceToLocal(IPropertyObject* object, covar& local, int32_t item,
                                const LocalFrameSystems& systems);

// Writes a local covariance as a point's precision: the standard deviations
// north, east and up (properties 53 to 55) and, when both horizontal ones
// are positive, the north-east correlation (56).
void WritePointPrecision(IPropertyObject* point, const covar& local);

// The position a coordinate record holds, read for `object` in `system` and
// the unit as the coordinate kind asks. When it cannot be converted there
// (the project has no such system), the record's own position as it is, so
// that coordinates an element leaves out keep their values.
GeoCoordPoint ReadHeldPosition(IPropertyObject* object, IPropertyObject* system, IPropertyObject* unit, int32_t kind,
                               IPropertyObject* holder);
