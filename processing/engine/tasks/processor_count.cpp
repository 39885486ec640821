#include "processing/engine/tasks/processor_count.h"

#include <sched.h>

#include <array>

namespace {

constexpr std::array<uint8_t, 256> MakeBitCounts() {
  std::array<uint8_t, 256> counts{};
  for (int i = 1; i < 256; ++i) counts[i] = static_cast<uint8_t>((i & 1) + counts[i >> 1]);
  return counts;
}
constexpr std::array<uint8_t, 256> kBitCounts = MakeBitCounts();

}  // namespace

int32_t CountMaskBits(uint32_t mask) {
  int32_t count = 0;
  for (int byte = 0; byte < 4; ++byte, mask >>= 8) count += kBitCounts[mask & 0xFF];
  return count;
}

int32_t GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  uint32_t mask = 0;
  for (int cpu = 0; cpu < 32; ++cpu)
    if (CPU_ISSET(cpu, &set)) mask |= uint32_t{1} << cpu;
  const int32_t count = CountMaskBits(mask);
  return count > 0 ? count : 1;
}
