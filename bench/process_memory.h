// Memory figures of the benchmarks: the allocator's bytes in use, the memory
// the machine can still give, and the peak of a child process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// Bytes the allocator has handed out and not yet taken back (mallinfo2),
// whatever the pages the process still holds.
size_t HeapInUse();
// MemAvailable of /proc/meminfo: what the machine can give without swapping.
size_t AvailableMemory();
// Caps the private writable memory of this process, so that a measurement
// that outgrows its budget fails in this process instead of starving others.
void LimitMemoryTo(size_t bytes);

// Asks the kernel to end this process (and the children it starts) first when
// the machine runs out of memory: a benchmark must never cost another
// program its life.
void BeFirstToGoWhenMemoryRunsOut();

struct ChildRun {
  bool ok = false;
  std::string failure;  // why not ok, in words
  std::string output;   // what the child wrote to its standard output
  size_t peak_bytes = 0;  // ru_maxrss
  double seconds = 0;
};
// Runs this program again with `arguments` and waits for it. The peak is the
// child's ru_maxrss, which also counts the resident memory this process had
// at its start: start children while this process is still small.
ChildRun RunThisProgram(const std::vector<std::string>& arguments);

}  // namespace bench
