#pragma once
// A test seam, which nothing sets but tests: KV_TEST_CLOCK_AHEAD names a
// FIFO. The process then runs on a skipping clock (real time that moves
// ahead on cue, platform/ui/clock.h): each line written to the FIFO, a
// number of milliseconds, moves the clock of the whole process that far
// ahead, and the process says so on its standard error ("kvhost: the clock
// moved N ms ahead"), so that a test goes on once every thread sees the new
// time: a remote server meets a peer's resend as if the seconds between
// had passed, without the test waiting them out.
namespace kvhost {

// Installs the skipping clock and starts the FIFO's reader, when the
// variable names a FIFO; nothing otherwise.
void StartClockSeam();

}  // namespace kvhost
