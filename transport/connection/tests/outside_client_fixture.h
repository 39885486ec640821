#pragma once
// A server connection on loopback and the Python peer of tools/sip-peer as
// its client: a client written apart from this code, which logs in, forges
// headers, answers what the server sends it, waits for what the server does
// to it and reports what arrived.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dispatcher.h"
#include "transport/connection/tests/recording_connection.h"

extern char** environ;

namespace TSIP::testing {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

class OutsideClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The outside judge must run; a missing interpreter is a failure.
    ASSERT_TRUE(fs::exists(kPython)) << kPython << " is missing: the Python peer cannot judge the server";
    TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.hostName = "127.0.0.1";
    setup.serverPort = 0;
    setup.terminalOptions["FilePort"] = "0";
    setup.terminalOptions["FileTimeout"] = "300";
    Configure(setup);
    server_ = std::make_unique<RecordingConnection>(nullptr, setup);
    ASSERT_EQ(server_->StartServer("job"), 0);
    server_->AddUser("alice", "secret");
    server_->AddUser("bob", "pw");
    report_ = fs::temp_directory_path() / ("kv-outside-" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override {
    if (peer_ > 0) {
      ::kill(peer_, SIGKILL);
      ::waitpid(peer_, nullptr, 0);
    }
    server_.reset();
    fs::remove(report_);
  }

  // A fixture that needs other settings changes them here.
  virtual void Configure(TConnectionSetup&) {}

  // Starts the peer as `user` with these steps; it runs while the test pumps.
  void StartPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {kPython, KV_SOURCE_DIR "/tools/sip-peer/sip_peer.py",
                                     "--port", std::to_string(server_->ServerTerminal()->LocalPort()),
                                     "--user", user, "--password", password, "--report", report_.string()};
    for (const auto& step : steps) {
      args.push_back("--step");
      args.push_back(step);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&peer_, kPython, nullptr, nullptr, argv.data(), environ), 0);
  }
  // Pumps the user-interface queue until `done` or the patience ran out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      kvui::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The peer's exit status once it ended (pumping meanwhile), and its report.
  int FinishPeer() {
    int status = -1;
    PumpUntil([&] { return ::waitpid(peer_, &status, WNOHANG) == peer_; });
    peer_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Report() const {
    std::ifstream in(report_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<RecordingConnection> server_;
  fs::path report_;
  pid_t peer_ = 0;
};

}  // namespace TSIP::testing
