#include "platform/process/affinity.h"

#include <sched.h>

namespace kv::process {

unsigned AffinityProcessorCount() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  // Callers keep processor sets in 32 bits, so only the first 32 count.
  unsigned count = 0;
  for (int cpu = 0; cpu < 32; ++cpu) count += CPU_ISSET(cpu, &mask) ? 1 : 0;
  return count == 0 ? 1 : count;
}

}  // namespace kv::process
