// The column tables of the two epoch lists: the table index is the order,
// the id is the string id of the header text.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace epochgrid {

// Lies past the last index of either table, so it can't be mistaken for a real position.
inline constexpr uint16_t kHiddenColumnPosition = 0xFFFF;

// One column of a list. Its place in the table is also its index in the option arrays, so
// reordering a table changes which column a stored position belongs to.
struct ColumnSpec {
  int32_t id;
  bool right_aligned;
  int32_t help_id;
};

// Epochs list ids; there is no column 1310.
inline constexpr int32_t kColTime = 1300;
inline constexpr int32_t kColX = 1301;
inline constexpr int32_t kColY = 1302;
inline constexpr int32_t kColZ = 1303;
inline constexpr int32_t kColClockOffset = 1304;
inline constexpr int32_t kColVelocityX = 1305;
inline constexpr int32_t kColVelocityY = 1306;
inline constexpr int32_t kColVelocityZ = 1307;
inline constexpr int32_t kColClockDrift = 1308;
inline constexpr int32_t kColPdop = 1309;
inline constexpr int32_t kColSatellites = 1311;
inline constexpr int32_t kColSolutionType = 1312;

// The length must equal kEpochColumnCount, which sizes the option arrays. Because id 1310 is
// skipped, index and id drift apart: kColSatellites is 1311 but stands at index 10, so an index
// has to be looked up and not computed.
inline constexpr std::array<ColumnSpec, 12> kEpochColumns = {{
    {kColTime, false, 1009},
    {kColX, true, 1010},
    {kColY, true, 1011},
    {kColZ, true, 1012},
    {kColClockOffset, false, 1013},
    {kColVelocityX, true, 1014},
    {kColVelocityY, true, 1015},
    {kColVelocityZ, true, 1016},
    {kColClockDrift, true, 1017},
    {kColPdop, true, 1018},
    {kColSatellites, false, 1019},
    {kColSolutionType, false, 1020},
}};

// Contents list ids: slot type (1355) stands before elevation (1353).
inline constexpr int32_t kColSignalTime = 1350;
inline constexpr int32_t kColSatellite = 1351;
inline constexpr int32_t kColElevation = 1353;
inline constexpr int32_t kColSlotType = 1355;
inline constexpr int32_t kColSignalToNoise = 1357;
inline constexpr int32_t kColPseudorange = 1358;
inline constexpr int32_t kColCarrierPhase = 1359;
inline constexpr int32_t kColDoppler = 1360;
inline constexpr int32_t kColSmoothing = 1361;

// The length must equal kContentsColumnCount. The ids do not ascend here: index 2 holds 1355 and
// index 3 holds 1353.
inline constexpr std::array<ColumnSpec, 9> kContentsColumns = {{
    {kColSignalTime, false, 1000},
    {kColSatellite, false, 1001},
    {kColSlotType, false, 1002},
    {kColElevation, false, 1003},
    {kColSignalToNoise, false, 1004},
    {kColPseudorange, true, 1005},
    {kColCarrierPhase, true, 1006},
    {kColDoppler, true, 1007},
    {kColSmoothing, false, 1008},
}};

// -1 outside the table.
inline int32_t ColumnIdAt(std::span<const ColumnSpec> table, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < table.size() ? table[static_cast<size_t>(index)].id : -1;
}
inline int32_t FindColumnId(std::span<const ColumnSpec> table, int32_t id) {
  // A search copes with the gaps and the order of the ids: 1311 gives 10, an unknown id gives -1.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].id == id) return static_cast<int32_t>(i);
  return -1;
}
inline int32_t HelpIdOf(std::span<const ColumnSpec> table, int32_t id) {
  // Goes from id to index to help id: 1309 is found at index 9 and gives 1018.
  const int32_t i = FindColumnId(table, id);
  return i < 0 ? -1 : table[static_cast<size_t>(i)].help_id;
}

}  // namespace epochgrid
