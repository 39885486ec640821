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
#include "transport/files/tests/lossy_relay_run.h"
#include "transport/files/tests/sha256.h"
#include "transport/files/transfer_guid.h"
#include "transport/terminal/method_body.h"
#include "platform/com/guid_text.h"

namespace TSIP::testing {
namespace {

class ConnectionPair : public ::testing::Test {
 protected:
  virtual TConnectionSetup ServerSetup() { return LoopbackSetup(); }
  void SetUp() override {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(5000000, false));
    server_ = std::make_unique<RecordingConnection>(nullptr, ServerSetup());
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

// The server's window does not get to the chat meanwhile (the
// user-interface thread busy elsewhere): what one user has waiting for it
// is bounded, and the messages beyond are refused with 503. The client
// drops those unsent and is told of each; the server's window then handles
// exactly the messages it took.
TEST_F(ConnectionPair, ChatBeyondWhatMayWaitForTheServersWindowIsRefused) {
  // One message in flight per addressee: as many addressees, users of the
  // job, as messages. They are users before alice logs in, and her window
  // has heard the whole user list (bob and them, in several notifications)
  // before she writes, so that the only events her window gets meanwhile
  // are the answers to her chat.
  const size_t sent = kMaxChatWaitingPerUser + 16;
  for (size_t i = 0; i < sent; ++i) server_->AddUser("u" + std::to_string(i), "pw");
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  const auto listed = [&] {
    size_t entries = 0;
    for (const Call* call : client_->Of("users")) entries += call->users.size();
    return entries;
  };
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1 && listed() >= sent + 1; }));
  for (size_t i = 0; i < sent; ++i) client_->QueueTextMessage("u" + std::to_string(i), "alice", "m");
  // The terminals only, until the client heard every answer.
  const auto answered = [&] { return client_->SyncWindow().Waiting() >= sent; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!answered() && std::chrono::steady_clock::now() < deadline) {
    server_->ServerTerminal()->RunLoopPass();
    client_->ClientTerminal()->RunLoopPass();
    std::this_thread::yield();
  }
  ASSERT_TRUE(answered());
  ASSERT_TRUE(PumpUntil([&] { return client_->Of("delivered").size() + client_->Of("notsent").size() >= sent; }));
  EXPECT_EQ(server_->Of("text").size(), kMaxChatWaitingPerUser);
  EXPECT_EQ(client_->Of("delivered").size(), kMaxChatWaitingPerUser);
  ASSERT_EQ(client_->Of("notsent").size(), sent - kMaxChatWaitingPerUser);
  for (const Call* call : client_->Of("notsent")) EXPECT_EQ(call->code, kChatRefusedCode);
  // The window caught up: alice's next message is taken again.
  client_->QueueTextMessage("u0", "alice", "later");
  ASSERT_TRUE(PumpUntil([&] { return server_->Of("text").size() > kMaxChatWaitingPerUser; }));
  EXPECT_EQ(server_->Of("text").back()->c, "later");
}

// A server's stop first takes what its terminal answered: the message the
// window had not yet got to (its 200 went out meanwhile) reaches the window
// within the call, before anything else of the stop. A message that comes
// after gets no answer at all, so its sender never counts it as relayed.
TEST_F(ConnectionPair, AStopTakesWhatWasAnsweredAndAnswersNothingAfterIt) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const auto runTerminals = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      server_->ServerTerminal()->RunLoopPass();
      client_->ClientTerminal()->RunLoopPass();
      std::this_thread::yield();
    }
    return done();
  };
  // The login's last events handled, then the terminals only: the server's
  // window does not get to the message its terminal answered.
  for (int i = 0; i < 100; ++i) {
    server_->ServerTerminal()->RunLoopPass();
    client_->ClientTerminal()->RunLoopPass();
    kvui::Pump();
  }
  const size_t waiting = server_->SyncWindow().Waiting();
  const int32_t answered = client_->QueueTextMessage("bob", "alice", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");
  ASSERT_TRUE(runTerminals([&] { return server_->SyncWindow().Waiting() > waiting; }));
  EXPECT_TRUE(server_->Of("text").empty());

  server_->StopTakingChat();
  ASSERT_EQ(server_->Of("text").size(), 1u);
  EXPECT_EQ(server_->Of("text")[0]->c, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1");
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("delivered").empty(); }));
  EXPECT_EQ(client_->Of("delivered")[0]->code, answered);

  int before = 0, now = 0;
  server_->ServerTerminal()->GetCounts(nullptr, &before);
  client_->QueueTextMessage("bob", "alice", "\xE6\xB5\x8B\xE9\x87\x8F");
  ASSERT_TRUE(runTerminals([&] {
    server_->ServerTerminal()->GetCounts(nullptr, &now);
    return now > before;
  }));
  for (int i = 0; i < 200; ++i) {
    server_->ServerTerminal()->RunLoopPass();
    client_->ClientTerminal()->RunLoopPass();
  }
  kvui::Pump();
  EXPECT_EQ(client_->Of("delivered").size(), 1u);
  EXPECT_TRUE(client_->Of("notsent").empty());
  EXPECT_EQ(server_->Of("text").size(), 1u);
}

TEST_F(ConnectionPair, AWrongPasswordIsRefused) {
  ASSERT_EQ(client_->StartClient("127.0.0.1", "job", "alice", "wrong"), 0);
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("closed").empty(); }));
  ASSERT_FALSE(client_->Of("connected").empty());
  EXPECT_EQ(client_->Of("connected")[0]->code, 0x000400C3);
  EXPECT_EQ(server_->UserStatus("alice"), 0);
}

TEST_F(ConnectionPair, ARemovedUserIsLoggedOutWithBye) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  server_->RemoveUser("alice");
  EXPECT_EQ(server_->UserStatus("alice"), -1);
  // The server's BYE ends the client's dialog at once.
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("closed").empty(); }));
  EXPECT_EQ(client_->Of("closed")[0]->code, 0);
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

  // The server's handler accepts the offer and tells its owner of the file
  // once every byte is in. (Catching the receiving transfer while it waits
  // for its connection would race the client, which may connect first.)
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("file").empty(); }));
  const TReceivedFile& file = server_->Of("file")[0]->file;
  EXPECT_EQ(kv::GuidToText(file.id), guid);
  EXPECT_EQ(file.comment, "plan");
  EXPECT_EQ(file.fileName, "survey data.bin");
  EXPECT_EQ(file.size, 3 * 1024 * 1024 + 17);
  EXPECT_EQ(file.sender, "alice");
  EXPECT_EQ(file.path, (root_ / "FileTmp" / guid).string());
  EXPECT_EQ(kvtest::Sha256OfFile(file.path), kvtest::Sha256OfFile(path));
  ASSERT_TRUE(sender.Get() != nullptr);
}

TEST_F(FileTransferBetweenConnections, AServerFileReachesTheClientWholeAndBothSidesSayDone) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(3 * 1024 * 1024 + 5);
  const GUID id = server_->SendFileTo("alice", path, "plan \xC3\xA9");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = -1;
  EXPECT_EQ(server_->GetFileTransferState(id, &status, &percent), 1);
  EXPECT_EQ(status, "In Progress...");

  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); }));
  const TReceivedFile& file = client_->Of("file")[0]->file;
  EXPECT_EQ(file.id, id);
  EXPECT_EQ(file.fileName, "survey data.bin");
  EXPECT_EQ(file.comment, "plan \xC3\xA9");
  EXPECT_EQ(file.size, 3 * 1024 * 1024 + 5);
  EXPECT_EQ(file.sender, "job");
  EXPECT_EQ(file.path, (root_ / "FileTmp" / kv::GuidToText(id)).string());
  EXPECT_EQ(kvtest::Sha256OfFile(file.path), kvtest::Sha256OfFile(path));
  EXPECT_EQ(client_->GetFileTransferState(id, &status, &percent), 1);
  EXPECT_EQ(status, "Done");
  EXPECT_EQ(percent, 100);
  // The sender is done once the client, holding every byte, closed.
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != "In Progress...";
  }));
  EXPECT_EQ(status, "Done");
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(server_->Of("file").empty());
}

// The other way round, through the lossy relay of the test tree: a client
// offers the server a file the server holds whole already under that guid
// (its first upload arrived, and the client offers it again). The server
// accepts at the whole length and says nothing more of it; the client's
// sender is done without a second data connection.
TEST_F(FileTransferBetweenConnections, AnUploadTheServerHoldsWholeIsDoneWithoutItsBytesAgain) {
  LossyRelayRun relay(server_->ServerTerminal()->LocalPort(), server_->ServerTerminal()->FilePort(), {});
  ASSERT_TRUE(relay.Started());
  client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(relay.UdpPort()));
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  const std::string path = WriteFile(100000);
  const std::string guid = "{6B29FC40-CA47-1067-B31D-00DD010662DB}";
  auto first = ComPtr<ISIPFileTransfer>::Adopt(client_->ServerDialog()->SendFile(guid.c_str(), path.c_str(), "plan", 1));
  ASSERT_TRUE(first);
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("file").empty() && first->GetOutcome() != TransferOutcome::kRunning; }));
  ASSERT_EQ(first->GetOutcome(), TransferOutcome::kDone);

  auto again = ComPtr<ISIPFileTransfer>::Adopt(client_->ServerDialog()->SendFile(guid.c_str(), path.c_str(), "plan", 1));
  ASSERT_TRUE(again);
  ASSERT_TRUE(PumpUntil([&] { return again->GetOutcome() != TransferOutcome::kRunning; }));
  EXPECT_EQ(again->GetOutcome(), TransferOutcome::kDone);
  EXPECT_EQ(again->GetProgress(), 100);
  EXPECT_EQ(relay.Traced("tcp connection opened"), 1u) << "the file went again";
  EXPECT_EQ(server_->Of("file").size(), 1u) << "the server said the file arrived twice";
}

// A client that left a file whole in FileTmp under its transfer's guid in
// an earlier run (killed after its last byte, before it said so) is
// offered the file again under that guid: its receiver is done at once,
// without a data connection, before anyone watches it, and the client
// says the file arrived all the same.
TEST_F(FileTransferBetweenConnections, AFileAnEarlierRunLeftWholeIsSaidToHaveArrivedWhenOfferedAgain) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("connected").empty() && server_->UserStatus("alice") == 1; }));
  ISIPDialog* alice = server_->Of("connected")[0]->dialog;
  const std::string path = WriteFile(40000);
  const std::string guid = "{5A1D0E7E-9C3B-4F21-8D6A-0C0FFEE0E4C1}";
  std::filesystem::create_directories(root_ / "FileTmp");
  std::filesystem::copy_file(path, root_ / "FileTmp" / guid);

  auto sender = ComPtr<ISIPFileTransfer>::Adopt(alice->SendFile(guid.c_str(), path.c_str(), "V\xC3\xBDkres", 1));
  ASSERT_TRUE(sender);
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); })) << "the client never said the file arrived";
  const TReceivedFile& file = client_->Of("file")[0]->file;
  EXPECT_EQ(kv::GuidToText(file.id), guid);
  EXPECT_EQ(file.path, (root_ / "FileTmp" / guid).string());
  EXPECT_EQ(kvtest::Sha256OfFile(file.path), kvtest::Sha256OfFile(path));
  ASSERT_TRUE(PumpUntil([&] { return sender->GetOutcome() != TransferOutcome::kRunning; }));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone) << "the client's acceptance at the whole length ends it";
  EXPECT_EQ(client_->Of("file").size(), 1u);
}

TEST_F(FileTransferBetweenConnections, AnOfferWithoutPortIsFetchedFromTheFilePortOption) {
  // A client whose option names the server's file port.
  TConnectionSetup setup = LoopbackSetup(server_->ServerTerminal()->LocalPort());
  setup.terminalOptions["FilePort"] = std::to_string(server_->ServerTerminal()->FilePort());
  client_ = std::make_unique<RecordingConnection>(nullptr, setup);
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("connected").empty() && server_->UserStatus("alice") == 1; }));
  ISIPDialog* alice = server_->Of("connected")[0]->dialog;

  // A server that names no port in its offer, as one built before the
  // port was added would (its sender waits at the file port all the same).
  const std::string path = WriteFile(70000);
  const std::string guid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";
  TSIPFileTransfer::SendRequest request;
  request.path = path;
  request.guid = guid;
  request.remoteUser = "alice";
  request.waitAtFilePort = server_->ServerTerminal();
  auto sender = ComPtr<TSIPFileTransfer>::Adopt(TSIPFileTransfer::StartSending(request));
  ASSERT_TRUE(sender);
  alice->SendNotify(SendFileBody(guid, "plan.bin", 70000, "old server").c_str());

  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); }));
  EXPECT_EQ(kvtest::Sha256OfFile(client_->Of("file")[0]->file.path), kvtest::Sha256OfFile(path));
  ASSERT_TRUE(sender->WaitUntilEnded(20000));
  EXPECT_EQ(sender->GetOutcome(), TransferOutcome::kDone);
}

class ThrottledFileTransfer : public FileTransferBetweenConnections {
 protected:
  TConnectionSetup ServerSetup() override {
    TConnectionSetup setup = LoopbackSetup();
    setup.terminalOptions["FileSendRate"] = std::to_string(2 * 1024 * 1024);
    return setup;
  }
};

TEST_F(ThrottledFileTransfer, CancelOnTheServerStopsTheClientsReceiveAndDropsItsPart) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(4 * 1024 * 1024);
  const GUID id = server_->SendFileTo("alice", path, "");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] { return client_->GetFileTransferState(id, &status, &percent) == 1 && percent >= 5; }));
  EXPECT_EQ(status, "In Progress...");
  EXPECT_LT(percent, 100);

  EXPECT_EQ(server_->CancelFileTransfer(id), 0);
  EXPECT_EQ(server_->GetFileTransferState(id, &status, &percent), -1);
  EXPECT_EQ(server_->CancelFileTransfer(id), 1);
  // The connection's close and the Cancel body may come in either order.
  ASSERT_TRUE(PumpUntil([&] {
    client_->GetFileTransferState(id, &status, &percent);
    return status == "Failed" && !std::filesystem::exists(root_ / "FileTmp" / kv::GuidToText(id));
  }));
  EXPECT_TRUE(client_->Of("file").empty());
}

// A file the server is sending stops when its addressee's password changes:
// his dialog ends, the server closes the data connection at once rather
// than finish the file, and its log says so. (The client keeps its part, as
// a client does for a resume; only the server removes what it received.)
TEST_F(ThrottledFileTransfer, AFileTheServerSendsStopsWhenItsAddresseesPasswordChanges) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(4 * 1024 * 1024);
  const GUID id = server_->SendFileTo("alice", path, "Lageplan");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] { return client_->GetFileTransferState(id, &status, &percent) == 1 && percent >= 5; }));
  ASSERT_LT(percent, 100);

  server_->AddUser("alice", "n\xC3\xA9" "o-secret");
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != kTransferInProgress;
  }));
  EXPECT_EQ(status, kTransferFailed) << "stopped at " << percent << " %, not finished";
  EXPECT_TRUE(PumpUntil([&] { return client_->ServerDialogEnded(); }));
  EXPECT_TRUE(PumpUntil([&] {
    for (const Call* call : server_->Of("log"))
      if (call->a == "File 'survey data.bin' " + kv::GuidToText(id) + " to user 'alice' stopped with the user's dialogs")
        return true;
    return false;
  }));
}

// A client's transfers go on when its dialog ends or its user disconnects
// (they keep their parts for a resume): one that gets the whole file after
// its terminal went says so all the same, and both sides say the file went.
class SlowFileTransfer : public FileTransferBetweenConnections {
 protected:
  TConnectionSetup ServerSetup() override {
    TConnectionSetup setup = LoopbackSetup();
    setup.terminalOptions["FileSendRate"] = std::to_string(1024 * 1024);
    return setup;
  }
};

TEST_F(SlowFileTransfer, AFileThatArrivesAfterTheClientDisconnectedIsSaidToHaveArrived) {
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(4 * 1024 * 1024 + 11);
  const GUID id = server_->SendFileTo("alice", path, "Lageplan");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] { return client_->GetFileTransferState(id, &status, &percent) == 1 && percent >= 5; }));
  client_->StopClient();
  ASSERT_LT(std::filesystem::file_size(root_ / "FileTmp" / kv::GuidToText(id)), 4u * 1024 * 1024 + 11)
      << "the moment passed: the file arrived before the disconnect";

  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); })) << "the whole file was never said to arrive";
  EXPECT_EQ(client_->Of("file")[0]->file.id, id);
  EXPECT_EQ(kvtest::Sha256OfFile(client_->Of("file")[0]->file.path), kvtest::Sha256OfFile(path));
  EXPECT_EQ(client_->GetFileTransferState(id, &status, &percent), 1);
  EXPECT_EQ(status, kTransferDone);
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != kTransferInProgress;
  }));
  EXPECT_EQ(status, kTransferDone);
}

// The lossy relay of the test tree between the two, its file connections
// at 1 kB/s, slower than the floor pace a sender waits at: the server's
// first transfer of 8 kB gives up before the client holds the file, which
// arrives all the same. The same file sent again keeps the failed
// transfer's guid; the client, holding it whole, says so in its acceptance
// and both are done at once: no second data connection, no second copy,
// no second "received".
class FileTransferOnAThinLink : public FileTransferBetweenConnections {
 protected:
  TConnectionSetup ServerSetup() override {
    TConnectionSetup setup = LoopbackSetup();
    setup.terminalOptions["FileTimeout"] = "3000";
    return setup;
  }
};

TEST_F(FileTransferOnAThinLink, TheSameFileSentAgainToAClientHoldingItWholeIsDoneWithoutItsBytes) {
  LossyRelayRun relay(server_->ServerTerminal()->LocalPort(), server_->ServerTerminal()->FilePort(),
                      {"--tcp-rate", "1024"});
  ASSERT_TRUE(relay.Started());
  client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(relay.UdpPort()));
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(8 * 1024);
  const GUID first = server_->SendFileTo("alice", path, "");
  ASSERT_NE(first, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(first, &status, &percent);
    return status != kTransferInProgress;
  }));
  ASSERT_EQ(status, kTransferFailed) << "the relay handed the file on faster than the floor pace";
  ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); }));
  EXPECT_EQ(kvtest::Sha256OfFile(client_->Of("file")[0]->file.path), kvtest::Sha256OfFile(path));

  const GUID again = server_->SendFileTo("alice", path, "");
  EXPECT_EQ(again, first);
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(again, &status, &percent);
    return status != kTransferInProgress;
  }));
  EXPECT_EQ(status, kTransferDone);
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(client_->GetFileTransferState(again, &status, &percent), 1);
  EXPECT_EQ(status, kTransferDone);
  EXPECT_EQ(relay.Traced("tcp connection opened"), 1u) << "the file was fetched again";
  EXPECT_EQ(client_->Of("file").size(), 1u) << "the file was said to arrive twice";
}

// After its last byte a sender waits for its receiver's close as long as
// the file takes at 8 KB/s, while the receiver's dialog lives; once that
// dialog ended, no longer than its idle timeout (3 s here). The relay takes
// the server's megabyte at once and hands it on at 1 kB/s (its time at
// 8 KB/s: 128 s); alice disconnects while the server waits for her close:
// the server says the file failed within its idle timeout of her dialog's
// end, not when the floor's time runs out.
TEST_F(FileTransferOnAThinLink, ASenderWaitsNoLongerThanItsIdleTimeoutOnceTheReceiversDialogEnded) {
  LossyRelayRun relay(server_->ServerTerminal()->LocalPort(), server_->ServerTerminal()->FilePort(),
                      {"--tcp-rate", "1024"});
  ASSERT_TRUE(relay.Started());
  client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(relay.UdpPort()));
  ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  const std::string path = WriteFile(1024 * 1024);
  const GUID id = server_->SendFileTo("alice", path, "M\xC3\xA9r\xC3\xA9si napl\xC3\xB3");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  // The moment: every byte left the server, which waits for her close.
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return percent == 100 || status != kTransferInProgress;
  }));
  ASSERT_EQ(status, kTransferInProgress) << "the transfer ended before the server waited for the close";

  client_->StopClient();
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 0; })) << "her dialog never ended";
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != kTransferInProgress;
  })) << "the server still waits for the close of a receiver whose dialog ended";
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ended);
  RecordProperty("WaitAfterTheDialogEndedMs", std::to_string(waited.count()));
  EXPECT_EQ(status, kTransferFailed);
}

// The acceptances the transfers of this process sent and read, through the
// trace seam, for as long as it lives.
class AcceptanceTrace {
 public:
  explicit AcceptanceTrace(std::string path) : path_(std::move(path)) {
    ::setenv("KV_TEST_FILE_TRACE", path_.c_str(), 1);
  }
  ~AcceptanceTrace() { ::unsetenv("KV_TEST_FILE_TRACE"); }
  // The positions of the lines "AcceptFile sent|read GUID POSITION" for a guid.
  std::vector<int64_t> Positions(const std::string& direction, const std::string& guid) const {
    std::ifstream in(path_);
    std::vector<int64_t> positions;
    std::string word, kind, id;
    int64_t position = 0;
    while (in >> word >> kind >> id >> position) {
      if (kind == direction && id == guid) positions.push_back(position);
    }
    return positions;
  }

 private:
  std::string path_;
};

// The client goes away in the middle of a file as a killed one would: its
// transfers end, the part it received stays in FileTmp. It logs in again
// and the server sends the same file once more.
TEST_F(ThrottledFileTransfer, AFileSentAgainAfterTheClientWentAwayResumesFromThePartItHolds) {
  const AcceptanceTrace trace((root_ / "acceptances.txt").string());
  const struct {
    const char* what;
    bool changedMeanwhile;
  } cases[] = {{"unchanged: resumed under the same guid", false},
               {"changed meanwhile: a new guid from the first byte", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort()));
    ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
    ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
    const std::string path = WriteFile(4 * 1024 * 1024 + 3);
    const GUID first = server_->SendFileTo("alice", path, "");
    ASSERT_NE(first, GUID_NULL);
    const std::string guid = kv::GuidToText(first);
    std::string status;
    int percent = 0;
    ASSERT_TRUE(PumpUntil([&] { return client_->GetFileTransferState(first, &status, &percent) == 1 && percent >= 10; }));
    ASSERT_LT(percent, 100);

    client_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort()));
    ASSERT_TRUE(PumpUntil([&] {
      server_->GetFileTransferState(first, &status, &percent);
      return status == "Failed" && server_->UserStatus("alice") == 0;
    }));
    if (c.changedMeanwhile) {
      std::string bytes(4 * 1024 * 1024 + 3, 'c');
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(LogIn("s\xC3\xA9" "cret"));
    ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
    const auto held = static_cast<int64_t>(std::filesystem::file_size(root_ / "FileTmp" / guid));
    ASSERT_GT(held, 0);
    ASSERT_LT(held, 4 * 1024 * 1024 + 3);

    const GUID again = server_->SendFileTo("alice", path, "");
    ASSERT_NE(again, GUID_NULL);
    EXPECT_EQ(again == first, !c.changedMeanwhile);
    ASSERT_TRUE(PumpUntil([&] { return !client_->Of("file").empty(); }));
    EXPECT_EQ(client_->Of("file")[0]->file.id, again);
    EXPECT_EQ(kvtest::Sha256OfFile(client_->Of("file")[0]->file.path), kvtest::Sha256OfFile(path));
    ASSERT_TRUE(PumpUntil([&] {
      server_->GetFileTransferState(again, &status, &percent);
      return status != "In Progress...";
    }));
    EXPECT_EQ(status, "Done");

    // Both ends saw where the second transfer began.
    const std::string second = kv::GuidToText(again);
    const std::vector<int64_t> expected =
        c.changedMeanwhile ? std::vector<int64_t>{0} : std::vector<int64_t>{0, held};
    EXPECT_EQ(trace.Positions("sent", second), expected);
    EXPECT_EQ(trace.Positions("read", second), expected);
    client_->StopClient();
    ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 0; }));
  }
}

}  // namespace
}  // namespace TSIP::testing
