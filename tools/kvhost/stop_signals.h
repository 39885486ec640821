// SIGINT and SIGTERM stop kvhost: the temporary file of a save in progress
// is removed at once, the running session is ended with revert, and the
// process exits with 130, which says that nothing was published. Once the
// run's output is in place, a signal no longer stops the run: it ends as it
// would have, and kvhost says that the output is kept. The signals are
// taken by a thread that waits for them (never by a handler), so the
// stopping may lock and free as it likes.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace kvhost {

inline constexpr int kExitStopped = 130;

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
// it starts later, and starts the thread that waits for them. main calls it
// before anything else makes a thread. On the first signal that thread
// abandons the saves in progress and gives the main thread a few seconds to
// stop the session and exit; a second signal, or the end of that time, ends
// the process at once with 130.
void WatchStopSignals();

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, whose
// default ends the process without a word and leaves its temporary files.
// kvhost takes the signal with a handler that does nothing, so the write
// fails with EFBIG and is reported like any failed write; a signal taken by
// a handler (unlike an ignored one) is back at its default in every program
// kvhost starts. main calls it once, early.
void LetFileSizeLimitsFailWrites();

// A write to a pipe whose reader went away raises SIGPIPE, whose default
// ends the process at once and leaves the run's temporary folder behind,
// and a job half saved. kvhost takes it with a handler that does nothing,
// as SIGXFSZ, so the write fails with EPIPE; on standard output or standard
// error the run goes on without them and main ends the process as the
// signal would have once the run is over (EndAsBrokenPipe). main calls it
// once, early.
void LetBrokenPipesFailWrites();

// The reader of standard output or standard error went away: the
// temporary file of a save in progress and the run's own folders are
// removed, and the process ends by SIGPIPE at its default (exit status 141
// in a shell), as a pipe's writer is expected to. Any thread may call it,
// but not a signal handler; it does not return.
[[noreturn]] void EndAsBrokenPipe();

// Memory ran out where nothing could take the failure (see
// memory_refusal.h): `words` (whole lines) are said, the temporary file of
// each save in progress and the run's own folders are removed, the files
// the run wrote before are named, and the process ends with 2. Nothing
// here allocates; any thread may call it, and the handler of a signal that
// a thread raised itself outside the allocator (GLib's abort when its
// allocation failed), but no handler of a signal from outside.
inline constexpr int kExitNoMemory = 2;
[[noreturn]] void EndForWantOfMemory(std::string_view words);

// Folders of the run's own (its temporary folder, an export's private
// folder), removed with their contents before a signal ends the process at
// once; a run that stops in time removes them itself and forgets them.
void RemoveFolderOnStop(const std::string& folder);
void ForgetFolderOnStop(const std::string& folder);

// The process group of a program the run started and waits for (the
// report viewer), which a stop ends: SIGTERM to the group as the signal
// comes (a group registered later gets it as it is registered), and SIGKILL
// to what is left of it before the process ends at once. Whoever waits for
// the program forgets the group once it has ended.
void EndGroupOnStop(pid_t group);
void ForgetGroupOnStop(pid_t group);

// Publishes the run's output `file` with `publish` unless a signal came
// first (E_ABORT then, and nothing is published); a signal that comes while
// it publishes waits for it. Once it published, the output counts as in
// place.
HRESULT PublishUnlessStopped(const std::string& file, const std::function<HRESULT()>& publish);
// The run's output `file` is in place: what published it (a job save, a
// module's report) refuses to publish once the process abandoned its saves,
// or finished before the signal came.
void NoteOutputPublished(const std::string& file);
bool OutputPublished();
// Every file the run wrote as its output so far, in the order written
// (a session's saves and dumps among them), each once.
void NoteFileWritten(const std::string& file);
std::vector<std::string> FilesWritten();

// A blocking wait of the calling thread that a stop must end, such as the
// read of a script's next line from a FIFO whose writer may never write
// again: while an instance lives, a stop signal interrupts the thread's
// blocking calls (they fail with EINTR) until it is gone. Whoever waits
// checks StopRequested after each interrupted call.
class InterruptibleByStop {
 public:
  InterruptibleByStop();
  ~InterruptibleByStop();
  InterruptibleByStop(const InterruptibleByStop&) = delete;
  InterruptibleByStop& operator=(const InterruptibleByStop&) = delete;
};

// Whether a signal asked the process to stop, and which.
bool StopRequested();
const char* StopSignalName();
// How many milliseconds are left of the few seconds a stop gives the main
// thread to end before the process is ended whatever it does: all of them
// while no signal came, 0 once they are over.
int StopGraceLeftMs();

}  // namespace kvhost
