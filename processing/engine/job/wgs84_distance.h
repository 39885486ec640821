// The distance between two points' positions in a coordinate system.
#pragma once

#include <cstdint>

#include "platform/framework/property_object.h"

// Reads both points in `system` (geodetic when it is a datum, else plane),
// drops the heights unless they are kept, and answers the length of the
// difference (Cartesian in a datum); the largest finite double when either
// point has no position. `presence` (when given) receives 3, less 1 when A
// has no position and less 2 when B has none.
double WGS84Distance(IPropertyObject* a, IPropertyObject* b, IPropertyObject* system, bool keep_heights,
                     int32_t* presence = nullptr);
