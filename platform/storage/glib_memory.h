// What becomes of an allocation of GLib that fails. GLib answers none
// itself: it says so through its log and ends the process (a breakpoint,
// SIGTRAP). Its default log writer first converts the words to the
// character set of the locale, and that conversion takes the lock of
// GLib's quarks, which the failed allocation may hold (libgsf registering
// its types as a job is first written, under a limit on the address space):
// the process then waits forever instead of ending. A program that must end
// in its own words names what is to happen instead.
#pragma once

namespace kv::storage {

// From now on an allocation of GLib that fails calls `ran_out`, which must
// not return, before GLib says anything; every other message of GLib's log
// is written as GLib writes it. Called once, by the program (GLib allows
// one log writer), before anything is logged.
void EndWhenGLibMemoryRunsOut(void (*ran_out)());

}  // namespace kv::storage
