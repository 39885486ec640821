// Class ids of the host's coordinate-system and unit classes, which module
// code finds collections by and tests objects against. The host's geo
// libraries own these classes; their ids are fixed here once for the whole
// process.
#pragma once

#include "platform/com/com.h"

// A map projection (grid) over a datum.
inline constexpr CLSID CLSID_GridCoordSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e03");
// A geodetic datum: an ellipsoid placed on the Earth.
inline constexpr CLSID CLSID_DatumSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e04");
// A linear unit ("Meters", feet, ...).
inline constexpr CLSID CLSID_MetricUnit = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e05");
// A local ground system (a scaled plane over a grid).
inline constexpr CLSID CLSID_GroundCoordSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e01");
// A localization (a fitted local plane and height).
inline constexpr CLSID CLSID_LocalizationSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e02");
