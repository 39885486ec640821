// Class ids of the PointSummary module (ProgID "Korvel.PointSummary.1").
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_PointSummaryEngine = MakeGuid("d721a03b-aeac-4b8f-94c8-d00cf8727042");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_PointSummaryOptions = MakeGuid("1c651b2b-a119-4bda-b787-7337f95ef133");
inline constexpr GUID LIBID_PointSummaryLib = MakeGuid("92ccbc9b-892c-47e1-8b7c-e2426c44f69a");
// The registry script resource of the engine.
inline constexpr uint32_t kPointSummaryRegistryScript = 1;
