#include "platform/process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace kv::process {
namespace {

using Clock = std::chrono::steady_clock;

std::string Reason(int error) { return std::strerror(error); }

// Closes the descriptors the parent opened for the child's output.
class OwnedFds {
 public:
  ~OwnedFds() {
    for (int fd : fds_) ::close(fd);
  }
  void Add(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

std::string AbsoluteProgram(const std::string& program) {
  if (program.empty() || program.front() == '/') return program;
  // The child changes its folder before it executes the program, so a
  // relative name is fixed against the caller's folder first.
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return program;
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd + "/" + program;
}

// Opens an output file in the parent, so that a bad name fails with its own
// reason instead of an anonymous failure inside the child.
int OpenOutput(const std::string& name, std::string* error) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) *error = "cannot create the output file " + name + ": " + Reason(errno);
  return fd;
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    exited_ = std::exchange(other.exited_, false);
    exit_code_ = std::exchange(other.exit_code_, -1);
    term_signal_ = std::exchange(other.term_signal_, 0);
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  if (pid_ > 0 && !exited_) {
    KillGroupNow();
    Reap(true);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
  exited_ = false;
  exit_code_ = -1;
  term_signal_ = 0;
}

bool ChildProcess::Start(const SpawnOptions& options, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  Release();
  if (options.argv.empty() || options.argv.front().empty()) {
    *error = "no program to start";
    return false;
  }
  const std::string program = AbsoluteProgram(options.argv.front());
  if (::access(program.c_str(), X_OK) != 0) {
    *error = "cannot start " + program + ": " + Reason(errno);
    return false;
  }
  if (!options.current_folder.empty()) {
    struct stat info {};
    const bool found = ::stat(options.current_folder.c_str(), &info) == 0;
    if (!found || !S_ISDIR(info.st_mode)) {
      *error = "cannot start " + program + " in " + options.current_folder + ": " +
               (found ? std::string("not a folder") : Reason(errno));
      return false;
    }
  }

  OwnedFds fds;
  int out_fd = -1, err_fd = -1;
  if (!options.stdout_file.empty()) {
    if ((out_fd = OpenOutput(options.stdout_file, error)) < 0) return false;
    fds.Add(out_fd);
  }
  if (!options.stderr_file.empty()) {
    if (options.stderr_file == options.stdout_file) {
      err_fd = out_fd;
    } else {
      if ((err_fd = OpenOutput(options.stderr_file, error)) < 0) return false;
      fds.Add(err_fd);
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  if (!options.current_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.current_folder.c_str());

  sigset_t no_signals, all_signals;
  sigemptyset(&no_signals);
  sigfillset(&all_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < options.argv.size(); ++i) argv.push_back(const_cast<char*>(options.argv[i].c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    *error = "cannot start " + program + ": " + Reason(result);
    return false;
  }
  pid_ = pid;
  pidfd_ = PidfdOpen(pid);
  return true;
}

bool ChildProcess::Reap(bool wait) {
  if (pid_ <= 0 || exited_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  exited_ = true;
  if (got < 0) return true;  // reaped elsewhere: nothing is known of its end
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  return true;
}

bool ChildProcess::HasExited(std::chrono::milliseconds timeout) {
  if (pid_ <= 0 || Reap(false)) return true;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return Reap(false);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (pidfd_ >= 0) {
      pollfd wait_for{pidfd_, POLLIN, 0};
      ::poll(&wait_for, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
    }
    if (Reap(false)) return true;
  }
}

bool ChildProcess::GroupIsGone() const { return ::kill(-pid_, 0) != 0 && errno == ESRCH; }

void ChildProcess::KillGroupNow() { ::kill(-pid_, SIGKILL); }

bool ChildProcess::IsGone() { return pid_ <= 0 || (Reap(false) && GroupIsGone()); }

void ChildProcess::Terminate(std::chrono::milliseconds grace) {
  ChildProcess* self = this;
  TerminateAll(std::span<ChildProcess* const>(&self, 1), grace);
}

void ChildProcess::TerminateAll(std::span<ChildProcess* const> children, std::chrono::milliseconds grace) {
  bool any = false;
  for (ChildProcess* child : children) {
    if (child->IsGone()) continue;
    ::kill(-child->pid_, SIGTERM);
    any = true;
  }
  if (!any) return;
  // The group id stays reserved while any member lives, so it cannot name
  // a stranger's group before the last member has gone.
  const Clock::time_point deadline = Clock::now() + grace;
  for (;;) {
    bool all_gone = true;
    for (ChildProcess* child : children) all_gone = child->IsGone() && all_gone;
    if (all_gone) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (ChildProcess* child : children) {
    if (child->pid_ <= 0 || child->IsGone()) continue;
    child->KillGroupNow();
    child->Reap(true);
  }
}

}  // namespace kv::process
