// The PointSummary module's string table ids.
#pragma once

#include <cstdint>

namespace point_summary {
// Ids are looked up through LoadModuleString, so a changed number here has to change in the
// module's string table as well.
inline constexpr uint32_t kStrEngineName = 100;
inline constexpr uint32_t kStrEngineComment = 101;
inline constexpr uint32_t kStrSheetTitle = 102;
inline constexpr uint32_t kStrSelectedColumns = 103;
inline constexpr uint32_t kStrGeneral = 104;
inline constexpr uint32_t kStrName = 105;
inline constexpr uint32_t kStrAll = 106;
inline constexpr uint32_t kStrAdjusted = 107;
inline constexpr uint32_t kStrControl = 108;
inline constexpr uint32_t kStrSelect = 109;
inline constexpr uint32_t kStrElevationDatum = 110;
inline constexpr uint32_t kStrGroundToGridScale = 112;
// These three ids stay consecutive because GetAdditionalItemName adds the column offset: id 2004
// loads 113 + 2 = 115.
inline constexpr uint32_t kStrCoordinate1 = 113;  // "Latitude\Northing", then 114 and 115
}  // namespace point_summary
