// The string-table ids of the DOP session's texts.
#pragma once

#include <cstdint>

namespace dop_strings {
// "Compute DOPs": its status text and log lines.
inline constexpr uint32_t kComputeDops = 216;
// "No satellite positions from %s: its span of data (GPS seconds %u to %u)
// makes no sense" (occupation name, start, end). One of this module's own
// strings, beyond the published ones.
inline constexpr uint32_t kOrbitSpanRefused = 250;
}  // namespace dop_strings
