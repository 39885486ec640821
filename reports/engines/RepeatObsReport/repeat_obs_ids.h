// Class ids and strings of the RepeatObsReport module (ProgID
// "Korvel.RepeatObsReport.1", registered under the engine's own class id).
#pragma once

#include <cstdint>

#include "platform/com/com.h"

inline constexpr CLSID CLSID_RecurReportEngine = MakeGuid("4c5c5789-ce11-4ca7-8d78-57c82cc9a4cf");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_RecurReportOptions = MakeGuid("02ebac3e-539e-4321-bef3-c2580b799c51");
inline constexpr GUID LIBID_RepeatObsReportLib = MakeGuid("c8c6795f-5df7-4cf9-bc64-7e6b316d3d00");
inline constexpr uint32_t kRepeatObsRegistryScript = 1;

namespace repeat_obs_strings {
inline constexpr uint32_t kCommandName = 100, kCommandComment = 101, kOptionsCaption = 102, kAllVectors = 103,
                          kGpsVectorsOnly = 104, kTsVectorsOnly = 105, kReportType = 106, kDefaultTitle = 107,
                          kNameCaption = 108, kColumnName = 109, kColumnType = 110, kFirstQuantityColumn = 111;
}  // namespace repeat_obs_strings

// Option property ids. "Main" keeps 2, which the report command reads of
// every item; the report type has its own id so both proxies live.
inline constexpr int32_t kRecurPropName = 1;
inline constexpr int32_t kRecurPropReportType = 3;
// The options sheet: section 1100, title 1101, report type 1102.
inline constexpr int32_t kRecurSection = 1100;
inline constexpr int32_t kRecurNameElement = 1101;
inline constexpr int32_t kRecurReportTypeElement = 1102;
