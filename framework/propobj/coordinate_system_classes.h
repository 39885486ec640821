// Class ids of the host's coordinate-system classes that module code tests
// objects against. The host's geo libraries will own these ids; until they
// exist here, these stand in for them.
#pragma once

#include "platform/com/com.h"

// A local ground system (a scaled plane over a grid).
inline constexpr CLSID CLSID_GroundCoordSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e01");
// A localization (a fitted local plane and height).
inline constexpr CLSID CLSID_LocalizationSystem = MakeGuid("7c3e5a10-2f61-4d0b-9a47-1b8e0c6d2e02");
