// One run of the Python peer of tools/sip-peer, a client written apart from
// this code, against a terminal's port: it runs as a child process while the
// test drives or pumps, and its report is read once it has exited, by itself
// or stopped (a step that runs until it is stopped reports what it did).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace TSIP::testing {

struct PythonPeerOptions {
  uint16_t port = 0;  // the server terminal's UDP port
  std::string user = "alice";
  std::string password = "secret";
  std::string job;    // empty: the peer's default
  std::vector<std::string> steps;
  // Options of the peer's own before its steps ("--from-pad", "3000").
  std::vector<std::string> arguments = {};
};

class PythonPeerRun {
 public:
  // The system's interpreter: a version-manager shim on the path may take
  // seconds to start.
  static constexpr const char* kPython = "/usr/bin/python3";
  static bool Available() { return std::filesystem::exists(kPython); }

  // `bind`: the loopback address the peer sends from (127.0.0.22, as
  // another machine would); empty: 127.0.0.1.
  explicit PythonPeerRun(const PythonPeerOptions& options, const std::string& bind = {}) {
    static std::atomic<int> runs{0};
    report_ = (std::filesystem::temp_directory_path() /
               ("kv-peer-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".txt"))
                  .string();
    std::vector<std::string> args = {kPython, KV_SIP_PEER_SCRIPT, "--port", std::to_string(options.port),
                                     "--user", options.user, "--password", options.password,
                                     "--report", report_};
    if (!options.job.empty()) args.insert(args.end(), {"--job", options.job});
    if (!bind.empty()) args.insert(args.end(), {"--bind", bind});
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    for (const auto& step : options.steps) args.insert(args.end(), {"--step", step});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    started_ = ::posix_spawn(&pid_, kPython, nullptr, nullptr, argv.data(), environ) == 0;
    if (!started_) pid_ = 0;
  }
  ~PythonPeerRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove(report_);
  }
  PythonPeerRun(const PythonPeerRun&) = delete;
  PythonPeerRun& operator=(const PythonPeerRun&) = delete;

  bool Started() const { return started_; }
  // False once the peer has exited; its exit status is kept then.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return false;
  }
  // Stops the peer as a user stops a program (SIGTERM) and waits until it
  // has exited: a step that runs until it is stopped writes its report and
  // the peer exits 0, any other step ends the peer with a failure. The exit
  // status, as Status().
  int Stop() {
    if (!Running()) return status_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  // The exit status, -1 while running or when it did not exit normally.
  int Status() const { return status_; }
  std::string Report() const {
    std::ifstream in(report_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  int status_ = -1;
  std::string report_;
};

}  // namespace TSIP::testing
