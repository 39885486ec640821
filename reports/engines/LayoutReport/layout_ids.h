// Class ids and strings of the LayoutReport module (ProgID "Korvel.LayoutReport.1").
#pragma once

#include "platform/com/com.h"

inline constexpr CLSID CLSID_LayoutReportEngine = MakeGuid("5706d55a-6513-44fd-9bdf-f5cdeafdfe7f");
// The options class has no object-map row; its id names it to the framework.
inline constexpr CLSID CLSID_LayoutReportOptions = MakeGuid("c1875472-66ef-465a-85ae-9b24e382e20c");
inline constexpr GUID LIBID_LayoutReportLib = MakeGuid("56401a42-2ff9-43c2-afbb-e1813ac98426");
inline constexpr uint32_t kLayoutReportRegistryScript = 1;

namespace layout_report {
inline constexpr uint32_t kStrEngineName = 100;
inline constexpr uint32_t kStrEngineComment = 101;
inline constexpr uint32_t kStrSheetTitle = 102;
inline constexpr uint32_t kStrSelectedColumns = 103;
inline constexpr uint32_t kStrGeneral = 104;
inline constexpr uint32_t kStrName = 105;
inline constexpr uint32_t kStrCoordinate1 = 106;  // "Latitude\Northing", then 107 and 108
inline constexpr uint32_t kStrStaked = 109;
inline constexpr uint32_t kStrOffset = 110;
inline constexpr uint32_t kStrHeightDifference = 111;
inline constexpr uint32_t kStrNorthDifference = 112;
inline constexpr uint32_t kStrEastDifference = 113;
inline constexpr uint32_t kStrOffsetDirection = 114;
inline constexpr uint32_t kStrCutFill = 115;
inline constexpr uint32_t kStrCut = 116;
inline constexpr uint32_t kStrFill = 117;
inline constexpr uint32_t kStrTimeStamp = 118;
}  // namespace layout_report
