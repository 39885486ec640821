// What the epoch lists show of a record: cell texts by column id, the
// comparison of two rows for sorting, and the satellite names.
#pragma once

#include <cstdint>
#include <string>

#include "epochgrid/epoch_record.h"

namespace epochgrid {

// "yyyy-MM-dd hh:mm:ss.mmm" of the record's GPS time.
std::string EpochTimeText(const TRawEpochRecord& record);
// "No solution", "Hardware[, kind]", "Software" or "Not filtered".
std::string SolutionTypeText(uint16_t flags);
// "GPS 5", "WAAS 20", "GLONASS 3"; system bits 11 read as GPS.
std::string SatelliteName(uint8_t code);
// "CA", "L2P" or "L1P".
const char* SlotTypeText(uint16_t signal_flags);
// Fixed-point with 4 decimals and the user's separator / at most 4
// significant digits with a point.
std::string Fixed4(double value);
std::string General4(double value);

// A cell of the epochs list; empty for an id outside the table.
std::string EpochCellText(const TRawEpochRecord& record, int32_t column_id);
// A cell of the contents list for signal `signal` of satellite `satellite`.
std::string ContentsCellText(const TRawEpochRecord& record, uint32_t satellite, uint32_t signal, bool first_signal,
                             int32_t column_id);
// The row icon: 1 for GLONASS, 0 otherwise.
int32_t SatelliteImage(uint8_t code);

// Ascending comparisons (-1, 0, 1) by the key of a column id; other ids
// compare equal.
int CompareEpochRows(const TRawEpochRecord& a, const TRawEpochRecord& b, int32_t column_id);
int CompareContentsRows(const TEpochContentsItem& a, const TEpochContentsItem& b, int32_t column_id);

}  // namespace epochgrid
