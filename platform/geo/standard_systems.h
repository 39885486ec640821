// The coordinate systems and units the stand-in knows itself: a geodetic
// datum on an ellipsoid (no datum shift: its Earth-centred coordinates are
// WGS84's) and a linear unit. The host wraps them in its datum and unit
// objects, named "WGS84" and "Meters" among others.
#pragma once

#include "platform/com/com.h"
#include "platform/geo/geo_interfaces.h"

inline constexpr const char* kDatumNameWGS84 = "WGS84";
inline constexpr const char* kUnitNameMeters = "Meters";

// Answers the Earth-centred and geodetic forms; not the grid form.
ComPtr<IGeoCoordSystem> CreateGeodeticDatum(double semi_major_axis, double flattening);
ComPtr<IGeoCoordSystem> CreateWgs84Datum();
// A unit of metres_per_unit metres.
ComPtr<IMetricUnit> CreateMetricUnit(const YString& name, double metres_per_unit);
ComPtr<IMetricUnit> CreateMetersUnit();
