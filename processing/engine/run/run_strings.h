// String-table entries of the processing module that the run uses.
#pragma once

#include <cstdint>

namespace run_strings {
inline constexpr uint32_t kPostProcessing = 100;     // "Omnisat PostProcessing"
inline constexpr uint32_t kPostProcessOf = 114;      // "Omnisat PostProcess: "
inline constexpr uint32_t kNoExportSession = 117;    // "Can not create RXD export session"
}  // namespace run_strings
