// String-table entries of the processing module that job preparation logs.
#pragma once

#include <cstdint>

namespace job_strings {
inline constexpr uint32_t kCreateTemporaryFiles = 119;  // "Create temporary processing files in %s"
inline constexpr uint32_t kNoVectors = 125;             // "There are no vectors for processing"
inline constexpr uint32_t kAddStaticVector = 126;       // "Add Static vector %s->%s to processing"
inline constexpr uint32_t kDisable = 128;               // " - disable"
inline constexpr uint32_t kBaseOccups = 129;            // "  BaseOccups: "
inline constexpr uint32_t kRoverOccups = 130;           // " RoverOccups: "
inline constexpr uint32_t kDisabledOccup = 131;         // "(disabled), "
inline constexpr uint32_t kAddKinematicFan = 132;       // "Add Kinematic fan %s->%s to processing"
inline constexpr uint32_t kAddStopGoVector = 133;       // "Add Stop&Go vector %s->%s to processing"
inline constexpr uint32_t kAddStopGoFan = 134;          // "Add Stop&Go fan %s->%s to processing"
// Our own entries: rays of a fan that the run cannot hand to the core.
inline constexpr uint32_t kRaysBaseWithoutRawData = 241;   // "Rays %s->%s left out ...: their base occupation %s ..."
inline constexpr uint32_t kRaysRoverWithoutRawData = 242;  // "Rays %s->%s left out ...: their rover occupation %s ..."
inline constexpr uint32_t kRaysWithoutBase = 243;          // "Rays %s->%s left out ...: they have no base occupation"
}  // namespace job_strings

// Log kinds of the job's lines besides those of the log stream.
inline constexpr int32_t kLogFolder = 6;
// Stream codes: the run's section while it processes, and one with nothing
// to process.
inline constexpr int32_t kStreamProcessing = 14;
inline constexpr int32_t kStreamNothingToDo = 4;
