// What the baseline (GPS observation) report decides for itself: its column
// catalogue, the "Selection" and "Method" filters, the tolerance pair of an
// observation's method, the state word and the RMS value. The writer
// (baseline_xml.h) turns these answers into cells through the report core.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/framework/property_object.h"
#include "platform/framework/ystring.h"

namespace baseline_report {

inline constexpr uint16_t kColumnName = 1;
inline constexpr uint16_t kColumnHorizontalPrecision = 17;
inline constexpr uint16_t kColumnVerticalPrecision = 18;
inline constexpr uint16_t kColumnStatus = 2000;
inline constexpr uint16_t kColumnRms = 2001;
// The chooser's old id of the solution column, stored as that column.
inline constexpr uint16_t kColumnSolutionOldId = 48;
inline constexpr uint16_t kColumnSolution = 60;

// GPS observation properties.
inline constexpr int32_t kObsFromName = 3;
inline constexpr int32_t kObsToName = 4;
inline constexpr int32_t kObsHorizontalPrecision = 17;
inline constexpr int32_t kObsVerticalPrecision = 18;
inline constexpr int32_t kObsMethod = 46;
inline constexpr int32_t kObsSolution = 60;
inline constexpr int32_t kObsError = 98;
inline constexpr int32_t kObsEnabled = 99;
inline constexpr int32_t kObsAdjustment = 100;

// "Selection" bits.
inline constexpr uint32_t kStateUnprocessed = 0x1;
inline constexpr uint32_t kStatePostProcessed = 0x2;
inline constexpr uint32_t kStateAdjusted = 0x4;
inline constexpr uint32_t kStateAutoRejected = 0x8;
inline constexpr uint32_t kStateDisabled = 0x10;
// "Method" bits, item i standing for the method codes below.
inline constexpr std::array<uint8_t, 6> kMethodCodes = {2, 6, 1, 9, 5, 13};

// Strings of the state words.
inline constexpr uint32_t kStrPostProcessed = 111;
inline constexpr uint32_t kStrUnprocessed = 112;
inline constexpr uint32_t kStrAdjusted = 113;
inline constexpr uint32_t kStrAutoRejected = 114;
inline constexpr uint32_t kStrDisabled = 115;
inline constexpr uint32_t kStrPostProcessedFailed = 118;

inline constexpr std::array<uint16_t, 37> kSelectableColumns = {
    19, 20, 21, 25, 26, 27, 22, 23, 24, 17, 18, 7, 8, 60, 62, 63, 64, 67, 68,
    69, 2000, 2001, 71, 72, 73, 81, 82, 83, 101, 102, 103, 104, 105, 106, 108, 107, 109};
inline constexpr std::array<uint16_t, 5> kDefaultColumns = {25, 26, 27, 17, 18};
inline constexpr uint32_t kDefaultSelection = kStatePostProcessed;
inline constexpr uint32_t kDefaultMethod = 0x4 | 0x8;

// What the "Columns" setter stores for a value.
inline constexpr uint16_t StoredColumn(uint16_t value) {
  return value == kColumnSolutionOldId ? kColumnSolution : value;
}

struct Tolerances {
  double horizontal = 0.02;
  double vertical = 0.05;
};
// RTK methods (bit 0x1 clear) 4/5, post-processed static and stop 6/7,
// post-processed kinematic and go 8/9; the defaults without an object.
Tolerances ObservationTolerances(IPropertyObject* tolerances, IPropertyObject* observation);

// True when the method set or the state set leaves the observation out
// (the run's object filter is asked before this).
bool ExcludedByMethod(IPropertyObject* observation, uint32_t method_set);
bool ExcludedByState(IPropertyObject* observation, uint32_t state_set);

YString CellStatus(IPropertyObject* observation, uint16_t column, const Tolerances& tolerances);

// "FROM&minus;TO".
YString NameCellText(IPropertyObject* observation);

// The string id of the observation's state word.
uint32_t StateWordString(IPropertyObject* observation);

// sqrt(h² + v²) of the two precisions; none when either is missing.
std::optional<double> Rms(IPropertyObject* observation);

// The natural order of from-point, then to-point names.
int32_t CompareObservations(IPropertyObject* first, IPropertyObject* second);

}  // namespace baseline_report
