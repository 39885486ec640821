// How kvhost asks the C library's allocator to lay out its heap. A job of
// a hundred thousand points is some 300 MB of small objects, made on the
// import's worker thread and then kept, merged, saved and freed on the
// main thread: in 4 KB pages each first touch is a fault of its own (three
// in ten of an import's processor time went to them). Asked for huge pages
// and one arena, the same import touches a few hundred large pages, and
// what one thread freed the other reuses. The allocator takes these
// settings only as the process starts (GLIBC_TUNABLES), so kvhost starts
// itself once more with them.
#pragma once

#include "tools/kvhost/command_line.h"

namespace kvhost {

// Whether the command names a file (among its words or its options'
// values) large enough for its job to pay for a second start of the
// program: that costs about a tenth of a second, which small commands
// would feel and a job of a hundred thousand points wins back many times.
bool NamesALargeFile(const ParsedCommand& command);

// Starts this program anew in the same process with the same arguments and
// the heap settings above; in the new start, gives the environment back as
// the user set it, so that the programs kvhost starts see it unchanged.
// Returns when there is nothing to do: the settings are in place, the
// sanitizers bring an allocator of their own, or the program cannot be
// started again (it then runs with the default heap).
void StartWithLargeHeapPages(char** argv);

}  // namespace kvhost
