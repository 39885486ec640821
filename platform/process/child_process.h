// Child processes of the engines: an outside program started in a process
// group of its own, so that stopping it also stops whatever it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

namespace kv::process {

struct SpawnOptions {
  // argv[0] is the program: a path (absolute, or relative to the caller's
  // current folder), never searched on PATH.
  std::vector<std::string> argv;
  // The child's current folder; empty keeps the caller's.
  std::string current_folder;
  // Files that take the child's standard output and error (created or
  // truncated, mode 0644 less the umask); empty keeps the caller's. Names
  // are taken relative to the caller's current folder. Both may name the
  // same file, which then receives both streams. Standard input is always
  // /dev/null: no engine reads it, and none may steal the host's terminal.
  std::string stdout_file;
  std::string stderr_file;
};

// One started child. The child runs with the caller's environment, an
// empty signal mask and default signal actions (a host that blocks
// SIGTERM to wait for it in one thread must not pass that on: the child
// could not be stopped). Move-only; destroying the handle of a child that
// still runs kills its whole group at once and reaps it, so no process
// outlives its owner.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts the program. On failure answers false with a sentence naming
  // the program and the reason in `error` (a missing program, folder or
  // output file is found before anything runs). A child this handle still
  // held is killed first, as on destruction.
  bool Start(const SpawnOptions& options, std::string* error);

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The child's process group: its own pid.
  pid_t process_group() const { return pid_; }

  // True once the child has ended (and been reaped). With a zero timeout
  // this only looks; otherwise it waits up to `timeout` for the end. A
  // handle that never started answers true.
  bool HasExited(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

  // Valid once HasExited answered true: the exit code of a child that
  // ended by itself (else -1), and the signal that ended it (else 0).
  int exit_code() const { return exit_code_; }
  int term_signal() const { return term_signal_; }

  // Stops the child's whole group: SIGTERM to every member, then SIGKILL
  // to the group when the child or any process it started is still there
  // after `grace`. Returns when the child has been reaped.
  void Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

  // Terminate for several children at once: one grace period for all of
  // them, not one after the other.
  static void TerminateAll(std::span<ChildProcess* const> children,
                           std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

 private:
  // True when nothing of the child's group is left.
  bool IsGone();
  bool Reap(bool wait);
  bool GroupIsGone() const;
  void KillGroupNow();
  void Release();

  pid_t pid_ = -1;
  int pidfd_ = -1;  // -1 where the kernel has no process descriptors
  bool exited_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
};

}  // namespace kv::process
