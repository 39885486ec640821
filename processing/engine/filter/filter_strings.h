// String-table entries of the processing module that the occupation filter
// shows or logs.
#pragma once

#include <cstdint>

namespace filter_strings {
inline constexpr uint32_t kNoExportSession = 117;  // "Can not create RXD export session"
inline constexpr uint32_t kOccupation = 118;  // "Occupation: "
inline constexpr uint32_t kCreateTemporaryFiles = 119;  // "Create temporary processing files in %s"
inline constexpr uint32_t kFilteringData = 120;  // "Filtering data"
inline constexpr uint32_t kRms = 121;  // " RMS=%.3f "
inline constexpr uint32_t kPosition = 122;  // " x=%.3f y=%.3f z=%.3f"
inline constexpr uint32_t kIgnoredForFixedPoint = 192;  // " (Ignored for fixed point)"
inline constexpr uint32_t kFailedToFilter = 205;  // " - failed to filtering"
inline constexpr uint32_t kPositionOfPoint = 251;  // " (the position of point %s, whose file gives none)"
}  // namespace filter_strings
