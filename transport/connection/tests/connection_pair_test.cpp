// A server connection and a client connection on loopback, their terminals
// driven pass by pass on a virtual clock and their sync windows pumped by
// the test, as the user-interface thread would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/files/tests/sha256.h"
#include "transport/files/transfer_guid.h"

namespace TSIP::testing {
namespace {

TConnectionSetup LoopbackSetup(uint16_t serverPort = 0) {
  TConnectionSetup setup;
  setup.bindAddress = "127.0.0.1";
  setup.hostName = "127.0.0.1";
  setup.serverPort = serverPort;
  setup.clientPort = 0;
  setup.loopThread = false;
  setup.terminalOptions["FilePort"] = "0";
  return setup;
}

class ConnectionPair : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(5000000, false));
    server_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup());
    ASSERT_EQ(server_->StartServer("job"), 0);
    server_->AddUser("alice", "s\xC3\xA9" "cret");
    server_->AddUser("bob", "pw");
    client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort()));
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    kvui::SetClock(nullptr);
  }

  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (server_->ServerTerminal()) server_->ServerTerminal()->RunLoopPass();
      if (client_->ClientTerminal()) client_->ClientTerminal()->RunLoopPass();
      kvui::Pump();
      std::this_thread::yield();
    }
    return true;
  }
  bool LogIn(const std::string& password) {
    if (client_->StartClient("127.0.0.1", "job", "alice", password) != 0) return false;
    return PumpUntil([&] { return !client_->Of("connected").empty(); });
  }

  std::unique_ptr<RecordingConnection> server_, client_;
};

TEST_F(ConnectionPair, LoginBringsTheUserOnlineAndBothSidesChat) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));  // the digest is taken over code-page bytes
  EXPECT_EQ(client_->Of("connected")[0]->code, 0);
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  // alice gets the list of the other users when she comes online.
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("users").empty(); }));
  const auto& list = client_->Of("users")[0]->users;
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "bob");
  EXPECT_EQ(list[0].status, 0);

  const int32_t toServer = client_->QueueTextMessage("bob", "alice", "gr\xC3\xBC\xC3\x9F" " dich");
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("text").empty() && !client_->Of("delivered").empty(); }));
  EXPECT_EQ(server_->Of("text")[0]->a, "alice");
  EXPECT_EQ(server_->Of("text")[0]->b, "bob");
  EXPECT_EQ(server_->Of("text")[0]->c, "gr\xC3\xBC\xC3\x9F" " dich");
  EXPECT_EQ(client_->Of("delivered")[0]->code, toServer);

  const int32_t toClient = server_->QueueTextMessage("alice", "bob", "hi \xE2\x82\xAC");
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("text").empty() && !server_->Of("delivered").empty(); }));
  EXPECT_EQ(client_->Of("text")[0]->a, "bob");
  EXPECT_EQ(client_->Of("text")[0]->c, "hi \xE2\x82\xAC");
  EXPECT_EQ(server_->Of("delivered")[0]->code, toClient);

  client_->StopClient();
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 0; }));
}

TEST_F(ConnectionPair, AWrongPasswordIsRefused) {
  ASSERT_EQ(client_->StartClient("127.0.0.1", "job", "alice", "wrong"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("closed").empty(); }));
  ASSERT_FALSE(client_->Of("connected").empty());
  EXPECT_EQ(client_->Of("connected")[0]->code, 0x000400C3);
  EXPECT_EQ(server_->UserStatus("alice"), 0);
}

class FileTransferBetweenConnections : public ConnectionPair {
 protected:
  void SetUp() override {
    ConnectionPair::SetUp();
    char pattern[] = "/tmp/kv-connection-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    SetFileTmpFolder((root_ / "FileTmp").string());
  }
  void TearDown() override {
    ConnectionPair::TearDown();
    SetFileTmpFolder("");
    std::filesystem::remove_all(root_);
  }
  std::string WriteFile(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string path = (root_ / "survey data.bin").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path root_;
};

TEST_F(FileTransferBetweenConnections, AFileOfSeveralMegabytesArrivesWhole) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  const std::string path = WriteFile(3 * 1024 * 1024 + 17);
  const std::string guid = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";
  auto sender = ComPtr<ISIPFileTransfer>::Adopt(client_->ServerDialog()->SendFile(guid.c_str(), path.c_str(), "plan", 1));
  ASSERT_TRUE(sender);
  EXPECT_EQ(sender->GetSize(), 3 * 1024 * 1024 + 17);

  // The server's handler accepts the offer with a receiving transfer.
  ComPtr<TSIPFileTransfer> receiver;
  ASSERT_TRUE(PumpUntil([&] {
    if (!receiver) receiver = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::FindReceiving(guid));
    return bool(receiver);
  }));
  EXPECT_STREQ(receiver->GetComment(), "plan");
  ASSERT_TRUE(PumpUntil([&] { return receiver->WaitUntilEnded(0); }));
  EXPECT_EQ(receiver->GetState(), TSIPFileTransfer::kReceiving);
  EXPECT_EQ(receiver->GetProgress(), 100);
  EXPECT_EQ(kvtest::Sha256OfFile((root_ / "FileTmp" / guid).string()), kvtest::Sha256OfFile(path));
  ASSERT_TRUE(sender.Get() != nullptr);
}

TEST_F(FileTransferBetweenConnections, AServerOfferWaitsForAConnectionNoClientOpens) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(1000);
  const GUID id = server_->SendFileTo("alice", path, "plan");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = -1;
  EXPECT_EQ(server_->GetFileTransferState(id, &status, &percent), 1);
  EXPECT_EQ(status, "In Progress...");
  EXPECT_EQ(percent, 0);
  // The client accepts into its FileTmp; no data connection follows.
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(root_ / "FileTmp"); }));
  EXPECT_EQ(server_->CancelFileTransfer(id), 0);
  EXPECT_EQ(server_->GetFileTransferState(id, &status, &percent), -1);
}

}  // namespace
}  // namespace TSIP::testing
