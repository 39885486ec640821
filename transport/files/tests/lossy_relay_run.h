// The lossy relay of the test tree (tools/kvhost/tests/lossy_relay.py, the
// one relay every test of the field link puts between a client and a
// server) as a child process of a test: its ports, lines given to it, and
// its trace. A thin link is its --tcp-rate: what it reads from one side
// leaves for the other at that pace.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace TSIP::testing {

class LossyRelayRun {
 public:
  static constexpr const char* kPython = "/usr/bin/python3";

  // `serverPort`: the server's UDP port; `filePort`: its file port (0: no
  // file connections relayed); `rules`: further options of the relay.
  LossyRelayRun(uint16_t serverPort, uint16_t filePort, const std::vector<std::string>& rules) {
    static std::atomic<int> runs{0};
    trace_ = (std::filesystem::temp_directory_path() /
              ("kv-relay-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + ".trace"))
                 .string();
    std::vector<std::string> args = {kPython, std::string(KV_SOURCE_DIR) + "/tools/kvhost/tests/lossy_relay.py",
                                     "--server", "127.0.0.1:" + std::to_string(serverPort), "--trace", trace_};
    if (filePort != 0) args.insert(args.end(), {"--file-server", "127.0.0.1:" + std::to_string(filePort)});
    args.insert(args.end(), rules.begin(), rules.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const bool spawned = ::posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    lines_ = ::fdopen(in[1], "w");
    answers_ = ::fdopen(out[0], "r");
    if (!spawned) {
      pid_ = 0;
      return;
    }
    unsigned udp = 0, tcp = 0;
    const std::string first = ReadAnswer();
    if (std::sscanf(first.c_str(), "relay ports: udp %u tcp %u", &udp, &tcp) == 2) {
      udpPort_ = static_cast<uint16_t>(udp);
      tcpPort_ = static_cast<uint16_t>(tcp);
    }
  }
  ~LossyRelayRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (lines_ != nullptr) ::fclose(lines_);
    if (answers_ != nullptr) ::fclose(answers_);
    std::filesystem::remove(trace_);
  }
  LossyRelayRun(const LossyRelayRun&) = delete;
  LossyRelayRun& operator=(const LossyRelayRun&) = delete;

  bool Started() const { return udpPort_ != 0; }
  uint16_t UdpPort() const { return udpPort_; }
  uint16_t TcpPort() const { return tcpPort_; }
  // Gives a line ("hold", "release", "cut 5", ...); true once the relay
  // said it is in force.
  bool Give(const std::string& line) {
    if (lines_ == nullptr || std::fprintf(lines_, "%s\n", line.c_str()) < 0 || std::fflush(lines_) != 0) return false;
    return ReadAnswer().rfind("relay took: ", 0) == 0;
  }
  // How many lines of the trace contain `part` ("tcp connection opened").
  size_t Traced(const std::string& part) const {
    std::ifstream in(trace_);
    size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos;
    return count;
  }

 private:
  std::string ReadAnswer() {
    char line[256] = {};
    if (answers_ == nullptr || std::fgets(line, sizeof line, answers_) == nullptr) return {};
    return line;
  }

  pid_t pid_ = 0;
  FILE* lines_ = nullptr;
  FILE* answers_ = nullptr;
  std::string trace_;
  uint16_t udpPort_ = 0;
  uint16_t tcpPort_ = 0;
};

}  // namespace TSIP::testing
