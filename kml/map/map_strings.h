// The module's string-table entries only the map-view writer reads (the
// shared ones are in kml/export/kml_strings.h).
#pragma once

#include <cstdint>

namespace kml::strings {
inline constexpr uint32_t kTracks = 120;
inline constexpr uint32_t kTapeMeasRefLines = 123;
inline constexpr uint32_t kDLStations = 124;
inline constexpr uint32_t kVectors = 125;
inline constexpr uint32_t kTrackTimesComment = 129;  // "Start time: %s End Time: %s\r\nComment: %s"
inline constexpr uint32_t kTrackTimes = 130;
inline constexpr uint32_t kVectorTimesComment = 131;
inline constexpr uint32_t kVectorTimes = 132;
inline constexpr uint32_t kLevelTimeComment = 133;  // "Time: %s\r\nComment: %s"
inline constexpr uint32_t kLevelTime = 134;
inline constexpr uint32_t kRefLineTimesComment = 135;  // "Start time: %s End time: %s\r\nComment: %s"
inline constexpr uint32_t kRefLineTimes = 136;
inline constexpr uint32_t kTrackPoints = 155;  // "Track's points"
}  // namespace kml::strings
