// Class ids of the StationObsReport module (ProgID "Korvel.StationObsReport.1").
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_StationObsReportEngine = MakeGuid("305fac79-b511-4c8d-9528-2a48c99a5179");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_StationObsReportOptions = MakeGuid("3e744316-fadf-4b20-9586-c02427676cfb");
inline constexpr GUID LIBID_StationObsReportLib = MakeGuid("d9c6ada8-659e-45a5-afb4-9e43567f4694");
inline constexpr uint32_t kStationObsReportRegistryScript = 1;

namespace station_obs_report {
inline constexpr uint32_t kStrEngineName = 100;
inline constexpr uint32_t kStrEngineComment = 101;
inline constexpr uint32_t kStrSheetTitle = 102;
inline constexpr uint32_t kStrSelectedColumns = 103;
inline constexpr uint32_t kStrGeneral = 104;
inline constexpr uint32_t kStrName = 116;
}  // namespace station_obs_report
