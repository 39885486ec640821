#pragma once
// A server connection on loopback and the Python peer of tools/sip-peer as
// its client: a client written apart from this code, which logs in, forges
// headers, answers what the server sends it, waits for what the server does
// to it and reports what arrived.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dispatcher.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/tests/python_peer_run.h"

namespace TSIP::testing {

namespace fs = std::filesystem;

class OutsideClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The outside judge must run; a missing interpreter is a failure.
    ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython
                                            << " is missing: the Python peer cannot judge the server";
    TConnectionSetup setup;
    setup.bindAddress = "127.0.0.1";
    setup.hostName = "127.0.0.1";
    setup.serverPort = 0;
    setup.terminalOptions["FilePort"] = "0";
    setup.terminalOptions["FileTimeout"] = "300";
    Configure(setup);
    server_ = std::make_unique<RecordingConnection>(nullptr, setup);
    ASSERT_EQ(server_->StartServer(JobName()), 0);
    server_->AddUser("alice", "secret");
    server_->AddUser("bob", "pw");
  }
  void TearDown() override {
    peer_.reset();
    server_.reset();
  }

  // A fixture that needs other settings changes them here.
  virtual void Configure(TConnectionSetup&) {}
  // The job the server serves.
  virtual std::string JobName() const { return "job"; }

  // Starts the peer as `user` with these steps; it runs while the test pumps.
  void StartPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    peer_ = std::make_unique<PythonPeerRun>(
        PythonPeerOptions{server_->ServerTerminal()->LocalPort(), user, password, JobName(), steps});
    ASSERT_TRUE(peer_->Started());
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
    PumpUntil([&] { return !peer_->Running(); });
    return peer_->Status();
  }
  std::string Report() const { return peer_->Report(); }

  std::unique_ptr<RecordingConnection> server_;
  std::unique_ptr<PythonPeerRun> peer_;
};

}  // namespace TSIP::testing
