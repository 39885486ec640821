// A save made in a child process that the test traces (ptrace) system call
// by system call, so that the child is stopped at a known point of the save
// and can be killed exactly there: a test of "a save killed at any moment"
// reaches each moment by construction, whatever the scheduler does on a
// busy machine.
//
// The points are those every save that replaces a file passes: the writes
// into its new file (a temporary file whose name starts with "." and the
// target's name and "."), the sync of that file, and the rename (or link)
// that gives it the target's name, stopped just before and just after.
// Linux only; the child runs whatever the test hands it, then exits.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvtesting {

class TracedSave {
 public:
  // The points of a save, in the order it passes them.
  enum class Point { kWrite, kSync, kPublishing, kPublished };

  // Forks a child that runs `save` (its answer is the child's exit code; it
  // may run a program, whose main thread is then traced, its other threads
  // not), stopped before it begins; `target` is the file the save replaces.
  TracedSave(const std::function<int()>& save, const std::filesystem::path& target) : target_(target) {
    child_ = ::fork();
    if (child_ == 0) {
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
      ::raise(SIGSTOP);
      ::_exit(save());
    }
    int status = 0;
    if (child_ > 0 && ::waitpid(child_, &status, 0) == child_ && WIFSTOPPED(status))
      traced_ = ::ptrace(PTRACE_SETOPTIONS, child_, nullptr,
                         PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL) == 0;
  }
  ~TracedSave() {
    if (child_ > 0 && !ended_) Kill();
  }
  TracedSave(const TracedSave&) = delete;
  TracedSave& operator=(const TracedSave&) = delete;

  // False where the system refuses the tracing (a container without
  // ptrace): say so rather than test nothing.
  bool traced() const { return traced_; }

  // Lets the child run until it is about to make the system call of
  // `point` (for kWrite its count-th write into the new file), or, for
  // kPublished, has just made the call that gave the new file the target's
  // name. False when the child ended first.
  bool RunTo(Point point, int count = 1) {
    int signal = 0;
    while (!ended_) {
      if (::ptrace(PTRACE_SYSCALL, child_, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal))) != 0) {
        // Another thread of the child ended it (exit_group) while its
        // traced thread was stopped: it is no longer stopped to be let go.
        if (errno == ESRCH) WaitForEnd();
        return false;
      }
      signal = 0;
      int status = 0;
      if (::waitpid(child_, &status, 0) != child_ || WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
      }
      if (status >> 16 != 0) continue;  // an event of the tracing (the child ran a program), no signal
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        signal = WSTOPSIG(status);  // a signal of the child's own, handed on
        continue;
      }
      __ptrace_syscall_info call{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, child_, reinterpret_cast<void*>(sizeof call), &call) <= 0) return false;
      if (call.op == PTRACE_SYSCALL_INFO_EXIT) {
        if (std::exchange(opening_, false) && call.exit.rval >= 0) file_ = static_cast<int>(call.exit.rval);
        if (std::exchange(publishing_, false) && call.exit.rval == 0 && point == Point::kPublished) return true;
        continue;
      }
      if (call.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
      const long number = static_cast<long>(call.entry.nr);
      const uint64_t* args = call.entry.args;
      if (number == SYS_openat) {
        opening_ = IsNewFileOfTarget(PathIn(args[1]));
#ifdef SYS_open
      } else if (number == SYS_open) {
        opening_ = IsNewFileOfTarget(PathIn(args[0]));
#endif
      } else if (IsWrite(number) && IsNewFile(args[0])) {
        ++writes_;
        if (point == Point::kWrite && writes_ == count) return true;
      } else if ((number == SYS_fsync || number == SYS_fdatasync) && IsNewFile(args[0])) {
        if (point == Point::kSync) return true;
      } else if (const std::optional<std::string> name = NameGiven(number, args)) {
        if (std::filesystem::path(*name).filename() != target_.filename()) continue;
        if (point == Point::kPublishing) return true;
        publishing_ = true;
      }
    }
    return false;
  }

  // A moment to stop a save at, and whether the new file has taken the
  // target's name by then.
  struct Moment {
    const char* what;
    Point point;
    int count;
    bool published;
  };
  // The moments every test of a killed save goes through, for a save that
  // makes `writes` writes into its new file: its first, middle and last
  // write, before the sync, just before and just after the rename.
  static std::vector<Moment> MomentsOfASave(int writes) {
    return {{"at the first write into the new file", Point::kWrite, 1, false},
            {"at a write half-way", Point::kWrite, (writes + 1) / 2, false},
            {"at the last write", Point::kWrite, writes, false},
            {"before the new file is synced", Point::kSync, 1, false},
            {"just before the new file takes the target's name", Point::kPublishing, 1, false},
            {"just after it took the name", Point::kPublished, 1, true}};
  }

  // Runs the save to its end; the writes into the new file it made.
  int Finish() {
    while (RunTo(Point::kPublished)) {
    }
    return writes_;
  }

  // Stops tracing the child and waits for its end; its exit code, -1 when
  // a signal ended it. What the child does at its exit that needs every
  // thread of its own stopped (a leak check) works only untraced.
  int LetGo() {
    if (!ended_ && ::ptrace(PTRACE_DETACH, child_, nullptr, nullptr) != 0 && errno != ESRCH) return exit_code_;
    return WaitForEnd();
  }

  // Waits, without letting the traced thread go on, until the child ended
  // by another of its threads (or a signal); its exit code, -1 when a
  // signal ended it.
  int WaitForEnd() {
    int status = 0;
    while (!ended_ && ::waitpid(child_, &status, 0) == child_)
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    return exit_code_;
  }

  void Kill() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    ended_ = true;
  }

  // The child's exit code once it ended by itself; -1 before, or when a
  // signal ended it.
  int exit_code() const { return exit_code_; }
  int writes() const { return writes_; }
  pid_t pid() const { return child_; }

 private:
  static bool IsWrite(long number) {
    return number == SYS_write || number == SYS_pwrite64 || number == SYS_writev || number == SYS_pwritev;
  }

  bool IsNewFile(uint64_t descriptor) const { return file_ >= 0 && static_cast<int>(descriptor) == file_; }

  // The text at `address` in the child (a path a call names).
  std::string PathIn(uint64_t address) const {
    char text[4096];
    iovec local{text, sizeof text};
    iovec remote{reinterpret_cast<void*>(address), sizeof text};
    const ssize_t n = ::process_vm_readv(child_, &local, 1, &remote, 1, 0);
    return n > 0 ? std::string(text, ::strnlen(text, static_cast<size_t>(n))) : std::string();
  }

  bool IsNewFileOfTarget(const std::string& path) const {
    return std::filesystem::path(path).filename().string().rfind("." + target_.filename().string() + ".", 0) == 0;
  }

  // The name a rename or link gives a file; none for any other call.
  std::optional<std::string> NameGiven(long number, const uint64_t* args) const {
#ifdef SYS_rename
    if (number == SYS_rename) return PathIn(args[1]);
#endif
#ifdef SYS_link
    if (number == SYS_link) return PathIn(args[1]);
#endif
    if (number == SYS_renameat || number == SYS_renameat2 || number == SYS_linkat) return PathIn(args[3]);
    return std::nullopt;
  }

  std::filesystem::path target_;
  pid_t child_ = -1;
  bool traced_ = false;
  bool ended_ = false;
  int exit_code_ = -1;
  bool opening_ = false;     // the call being made opens the new file
  bool publishing_ = false;  // the call being made gives it the target's name
  int file_ = -1;            // the new file's descriptor in the child
  int writes_ = 0;
};

}  // namespace kvtesting
