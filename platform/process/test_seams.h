// Test seams that the product reads from its environment: a test sets a
// variable (KV_TEST_...) before it starts a process, and the process holds
// at a known point or fails on cue there, so that a test reaches a moment
// (a stop in the middle of a save, a sync that fails while another waits)
// by construction rather than by timing. Nothing sets them but tests; unset,
// each costs one look at the environment.
#pragma once

#include <string>

namespace kv::process {

// The value of the seam `variable`; empty when it is not set.
std::string TestSeam(const char* variable);

// The setting of a seam that names a file, "NAME:SETTING" (a FIFO to hold
// at, a count), for the file at `path`: SETTING when the last part of
// `path` is NAME, else empty. NAME ends at the first colon, so that the
// setting may be a path with colons of its own.
std::string TestSeamForFile(const char* variable, const std::string& path);

// Whether the file a seam names (a FIFO, a flag file) is there.
bool TestSeamPresent(const std::string& path);

// Waits at the FIFO `fifo` until a writer has opened it and closed it
// again, the calling thread blocked meanwhile (a test sees the process
// there when its own open for writing succeeds). Returns at once when
// `fifo` is empty or cannot be opened.
void HoldAtTestFifo(const std::string& fifo);

}  // namespace kv::process
