// Class ids of the BaselineReport module (ProgID "Korvel.BaselineReport.1").
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_BaselineReportEngine = MakeGuid("7df4e496-31d9-4bb5-9c0c-9b99207d6ed9");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_BaselineReportOptions = MakeGuid("eb7138fb-9307-44d8-afe7-05ee36438069");
inline constexpr GUID LIBID_BaselineReportLib = MakeGuid("cbc35143-06bb-4f54-9f77-a0f13695bf30");
inline constexpr uint32_t kBaselineReportRegistryScript = 1;
