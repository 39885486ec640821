// A server connection judged by a client written apart from this code: the
// Python peer of tools/sip-peer logs in, forges headers, answers what the
// server sends it, waits for what the server does to it and reports what
// arrived.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/com/guid_text.h"
#include "platform/ui/dispatcher.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/tests/python_peer_run.h"

namespace TSIP::testing {
namespace {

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
    server_ = std::make_unique<RecordingConnection>(nullptr, setup);
    ASSERT_EQ(server_->StartServer("job"), 0);
    server_->AddUser("alice", "secret");
    server_->AddUser("bob", "pw");
  }
  void TearDown() override {
    peer_.reset();
    server_.reset();
  }

  // Starts the peer as `user` with these steps; it runs while the test pumps.
  void StartPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    peer_ = std::make_unique<PythonPeerRun>(
        PythonPeerOptions{server_->ServerTerminal()->LocalPort(), user, password, "", steps});
    ASSERT_TRUE(peer_->Started());
  }
  // Pumps the user-interface queue until `done` or the peer ended.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

TEST_F(OutsideClient, AForgedFromHeaderDoesNotNameTheSender) {
  StartPeer("alice", "secret", {"login", "message bob carol pay carol", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("text").empty(); }));
  const Call* text = server_->Of("text")[0];
  EXPECT_EQ(text->a, "alice");  // the login, not "carol"
  EXPECT_EQ(text->b, "bob");
  EXPECT_EQ(text->c, "pay carol");
}

TEST_F(OutsideClient, AMessageTheServerQueuesIsTakenAndAcknowledgedByThePeer) {
  StartPeer("alice", "secret", {"login", "await-message 20", "idle 1", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const int32_t id = server_->QueueTextMessage("alice", "bob", "survey done");
  // The peer's 200 reaches the MESSAGE's transaction: delivered, no resend.
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("delivered").empty(); }));
  EXPECT_EQ(server_->Of("delivered")[0]->code, id);
  EXPECT_EQ(server_->QueuedFor("alice"), 0u);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("message bob alice survey done\n"), std::string::npos) << Report();
  EXPECT_EQ(server_->Of("delivered").size(), 1u);
}

TEST_F(OutsideClient, UnknownUsersAndWrongPasswordsAreRefused) {
  const struct {
    const char* user;
    const char* password;
    const char* code;
  } cases[] = {{"mallory", "secret", "404"}, {"alice", "wrong", "403"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    StartPeer(c.user, c.password, {std::string("login-refused ") + c.code});
    EXPECT_EQ(FinishPeer(), 0) << Report();
    EXPECT_EQ(Report(), std::string("refused ") + c.code + "\n");
  }
  EXPECT_EQ(server_->UserStatus("alice"), 0);
}

TEST_F(OutsideClient, ARemovedUserIsSentBye) {
  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  server_->RemoveUser("alice");
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
}

TEST_F(OutsideClient, APeerThatTakesNoFilesLeavesTheServersTransferFailed) {
  StartPeer("alice", "secret", {"login", "idle 1", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const fs::path file = fs::temp_directory_path() / ("kv-outside-file-" + std::to_string(::getpid()));
  std::ofstream(file) << "survey";
  const GUID id = server_->SendFileTo("alice", file.string(), "plan");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != "In Progress...";
  }));
  EXPECT_EQ(status, "Failed");
  ASSERT_EQ(FinishPeer(), 0) << Report();
  fs::remove(file);
  // The offer named the server's file port; the peer simply never used it.
  const std::string offer = "notify SendFile guid=" + kv::GuidToText(id) + " filename=" + file.filename().string() +
                            " size=6 comments=plan port=" + std::to_string(server_->ServerTerminal()->FilePort());
  EXPECT_NE(Report().find(offer), std::string::npos) << Report();
}

}  // namespace
}  // namespace TSIP::testing
