// Everything kvhost writes through std::cout, std::cerr and std::clog goes
// out in whole lines, whichever thread writes it: each thread gathers its
// own line and hands it on at its line end, so that a log line another
// thread writes meanwhile never lands inside it, and every write(2) holds
// whole lines only (a piece without a line end only when its thread
// flushes on purpose, as the terminal's progress line does).
//
// Standard output keeps whole lines until a flush, until 16 KiB are held,
// or, on a terminal, until each line end; standard error writes each line
// at once, after whatever standard output holds, so that the two keep their
// order in a file that both go to.
//
// A failed write is never lost: each stream's first failure is kept (what
// would follow is dropped, so the file ends where the failure cut it), and
// the run goes on, so that what a command writes to its files is the same
// whatever becomes of its output. At the end main reports standard
// output's failure (exit 2), or, when a reader went away (EPIPE, on either
// stream), ends the process as SIGPIPE does once the run is over
// (EndAsBrokenPipe, stop_signals.h). A stream set not to block (O_NONBLOCK)
// is waited for while its reader is behind.
#pragma once

namespace kvhost {

// Sets std::cout, std::cerr and std::clog to write through the line
// writers. main calls it before anything is written.
void WriteStandardStreamsByLines();

// Writes out what standard output holds (the calling thread's unfinished
// line too) and answers the errno of its first write that failed, 0 when
// everything written to it went out.
int FlushStandardOutput();

// Writes out what standard error holds and answers whether its reader
// went away.
bool StandardErrorReaderWentAway();

}  // namespace kvhost
