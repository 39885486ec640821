// String-table entries of the processing module that the RTK session shows.
#pragma once

#include <cstdint>

namespace rtk_strings {
inline constexpr uint32_t kPostProcessing = 100;  // "Omnisat PostProcessing"
// Names of the engine's solution modes, 0 to 3: "CodeDiff",
// "CodeDiffSmooth", "CarrierFloat", "CarrierFixed".
inline constexpr uint32_t kFirstSolutionModeName = 149;
inline constexpr uint32_t kRunRtk = 153;  // "Run RTK processing (%d) (%s)..."
}  // namespace rtk_strings
