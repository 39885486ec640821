// A command that runs out of memory is refused in words. Where the code
// that asked for memory takes the failure (an import, an export that
// answers "Not enough memory resources are available"), it is said as any
// failure is. Where nothing takes it (an allocation that throws on a
// module's worker thread, within a destructor, or past every caller of the
// main thread), the C++ runtime would abort, leaving the run's temporary
// folder and a save's temporary file behind; kvhost takes that moment
// instead: it says which command ran out of memory (and the limit it ran
// under, when one was set), removes what the run was writing and its own
// folders, and exits with 2. The files the command read or would have
// replaced are as they were, since every save goes to a temporary file
// first. Nothing is unwound: the module code that failed is never
// trusted to go on.
#pragma once

#include <string>

namespace kvhost {

// Takes the failed allocations of the process that nothing took, from now
// on: every failed allocation of libxml2 and libxslt, whose code does not
// survive one, and of GLib, before its own words (whose writing may wait
// forever on a lock the failed allocation holds), and the abort or
// breakpoint by which GLib ends the process when one of its own fails
// unsaid (told from others by an address space that a limit leaves all but
// full); main calls it once, first.
void RefuseWhenMemoryRunsOut();

// Names the command that runs: "import", "project set".
void NameCommandForMemoryRefusal(const std::string& command);
// The command named; empty before one was.
std::string NamedCommandForMemoryRefusal();

// " within the N MiB of address space kvhost may take (ulimit -v)" when the
// process runs under such a limit, the most common reason a command on a
// machine of enough memory runs out of it; else empty.
std::string MemoryLimitWords();

}  // namespace kvhost
