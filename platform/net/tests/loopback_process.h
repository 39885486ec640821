// A test server in a child process on Debian's /usr/bin/python3: started
// with its arguments, it binds a free loopback port and prints "PORT <n>"
// as its first line; it ends when its standard input closes (when this
// object goes, or the test process dies). A script that cannot import its
// packages prints "MISSING <package>" instead, which the test reports.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

class TLoopbackProcess {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";

  explicit TLoopbackProcess(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    // Made before the fork: the child of a threaded process only execs.
    std::vector<char*> argv{const_cast<char*>(kPython)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execv(kPython, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    if (pid_ < 0) {
      close(out[0]);
      return;
    }
    FILE* lines = fdopen(out[0], "r");
    char line[256] = {};
    if (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) first_line_ = line;
    if (lines != nullptr) std::fclose(lines);
    else close(out[0]);
    while (!first_line_.empty() && (first_line_.back() == '\n' || first_line_.back() == '\r')) first_line_.pop_back();
    if (first_line_.rfind("PORT ", 0) == 0) port_ = std::stoi(first_line_.substr(5));
  }

  ~TLoopbackProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TLoopbackProcess(const TLoopbackProcess&) = delete;
  TLoopbackProcess& operator=(const TLoopbackProcess&) = delete;

  // 0 when the server did not start; then Why() says what it printed.
  int Port() const { return port_; }
  std::string Why() const {
    if (first_line_.rfind("MISSING ", 0) == 0) return "the judge needs Debian's " + first_line_.substr(8);
    return "the test server did not start (it printed \"" + first_line_ + "\"); is " + kPython + " there?";
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::string first_line_;
};
