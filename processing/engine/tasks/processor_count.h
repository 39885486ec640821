// The number of processors the processing core may use at once.
#pragma once

#include <cstdint>

// The processors in this process's affinity mask among the first 32; 1 when
// the mask cannot be read.
int32_t GetProcessorCount();
// The bits set in a 32-bit mask, counted a byte at a time.
int32_t CountMaskBits(uint32_t mask);
