// String-table entries of the processing module that the result reader logs.
#pragma once

#include <cstdint>

namespace result_strings {
inline constexpr uint32_t kImportResult = 127;  // "Import processing result from %s"
inline constexpr uint32_t kInverted = 136;  // "inverted"
inline constexpr uint32_t kVectorLine = 137;  // "Vector[%s:%d]: dx=%.3f dy=%.3f dz=%.3f %s"
// "Base[%s:%d]: x=%.3f y=%.3f z=%.3f Rover[%s:%d]: x=%.3f y=%.3f z=%.3f"
inline constexpr uint32_t kBaseRoverLine = 138;
inline constexpr uint32_t kFanLine = 139;  // "Fan[%d]: BasePoint[%s]: x=%.3f y=%.3f z=%.3f"
}  // namespace result_strings

namespace result_strings {
inline constexpr uint32_t kNoVectorProcessed = 140;  // "Can not process any of %d vectors"
inline constexpr uint32_t kVectorsProcessed = 141;   // "Processed %d vectors from %d"
inline constexpr uint32_t kNoRayProcessed = 217;     // "Can not process any rays"
}  // namespace result_strings

namespace result_strings {
inline constexpr uint32_t kPointLine = 142;  // "Point [%s:%d]: x=%.3f y=%.3f z=%.3f"
}  // namespace result_strings
