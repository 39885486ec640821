// How many processors this process may run on, for sizing pools of
// outside engine runs.
#pragma once

namespace kv::process {

// The processors among the first 32 that the process's affinity mask
// allows; 1 when the mask cannot be read (never 0).
unsigned AffinityProcessorCount();

}  // namespace kv::process
