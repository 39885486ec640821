// String-table entries of the processing module that the sessions running
// the processing core show or log.
#pragma once

#include <cstdint>

namespace core_strings {
inline constexpr uint32_t kPostProcessing = 100;  // "Omnisat PostProcessing"
inline constexpr uint32_t kNoControlWindow = 115;  // "Can not create control window for processing"
inline constexpr uint32_t kOccupationFiltering = 116;  // "Occupation Filtering..."
// "Failed to register control message." / "No communication with engines
// will be possible." / "You will have to figure out when processing is
// finished."
inline constexpr uint32_t kNoControlMessage = 123;
// Shown while a session waits for another one's outside engine (an entry
// of our own, after the ranges the other texts take).
inline constexpr uint32_t kWaitingForEngine = 240;  // "Waiting for another processing to finish..."
}  // namespace core_strings
