// A server connection judged by a client written apart from this code: the
// Python peer of tools/sip-peer logs in, forges headers, answers what the
// server sends it, waits for what the server does to it and reports what
// arrived.
#include <sstream>

#include "platform/com/guid_text.h"
#include "transport/connection/tests/outside_client_fixture.h"

namespace TSIP::testing {
namespace {

// The lines of a peer's report that say how its MESSAGEs were answered.
std::vector<std::string> Answers(const std::string& report) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("message answered ", 0) == 0 || line == "message unanswered") lines.push_back(line);
  return lines;
}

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

// At its stop a server first stops taking chat (what it answered goes on
// to its window and history); a MESSAGE that comes after gets no datagram
// in answer, not even to its retransmissions, so that no sender counts it
// as taken. The peer reads every datagram that comes back.
TEST_F(OutsideClient, AMessageAfterTheServerStoppedTakingChatGetsNoDatagramInAnswer) {
  const fs::path go_on = fs::temp_directory_path() / ("kv-outside-intake-" + std::to_string(::getpid()));
  StartPeer("alice", "secret",
            {"login", "wait-file " + go_on.string() + " 60", "try-message bob Gr\xC3\xBC\xC3\x9F" "e nach dem Halt"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; }));
  server_->StopTakingChat();
  std::ofstream(go_on).close();
  const int status = FinishPeer();
  fs::remove(go_on);
  ASSERT_EQ(status, 0) << Report();
  EXPECT_EQ(Answers(Report()), std::vector<std::string>{"message unanswered"}) << Report();
  kvui::Pump();
  EXPECT_TRUE(server_->Of("text").empty());
}

// A stopping server ends each client's dialog with BYE before its socket
// closes: with twenty users online, every one of them hears it.
TEST_F(OutsideClient, AStopWithTwentyUsersOnlineSaysByeToEachOfThem) {
  constexpr int kUsers = 20;
  std::vector<std::unique_ptr<PythonPeerRun>> peers;
  for (int i = 0; i < kUsers; ++i) {
    const std::string user = "surveyor" + std::to_string(i);
    server_->AddUser(user, "pw" + std::to_string(i));
    peers.push_back(std::make_unique<PythonPeerRun>(PythonPeerOptions{
        server_->ServerTerminal()->LocalPort(), user, "pw" + std::to_string(i), JobName(), {"login", "await-bye 60"}}));
    ASSERT_TRUE(peers.back()->Started());
  }
  ASSERT_TRUE(PumpUntil(
      [&] {
        for (int i = 0; i < kUsers; ++i)
          if (server_->UserStatus("surveyor" + std::to_string(i)) != 1) return false;
        return true;
      },
      std::chrono::seconds(60)));
  server_->StopServer();
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE("surveyor" + std::to_string(i));
    PythonPeerRun& peer = *peers[i];
    ASSERT_TRUE(PumpUntil([&] { return !peer.Running(); }, std::chrono::seconds(90)));
    EXPECT_EQ(peer.Status(), 0) << peer.Report();
    EXPECT_NE(peer.Report().find("bye\n"), std::string::npos) << peer.Report();
  }
}

// A server of the job "North", for what depends on the job's name.
class OutsideClientOfNorth : public OutsideClient {
 protected:
  std::string JobName() const override { return "North"; }
};

// While a user is away, a relay to him is taken whatever its length and
// whatever room his next dialog will give it: a sender whose name is longer
// than the job's (it takes the job's place in the relay's From) writes bob
// 3,000 bytes, answered 200 at once, never taken with 200 to be dropped
// when he comes back. When he is back it reaches him whole, in pieces each
// within a datagram that every path carries, and is delivered once.
TEST_F(OutsideClientOfNorth, ARelayToAUserWhoIsAwayIsTakenWholeAndReachesHimInPieces) {
  server_->AddUser("alexandra.vermessung", "geheim");
  const std::string text(3000, 'v');
  StartPeer("alexandra.vermessung", "geheim", {"login", "try-message bob " + text, "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_EQ(Answers(Report()), (std::vector<std::string>{"message answered 200"})) << Report();
  kvui::Pump();
  const auto taken = server_->Of("text");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0]->a, "alexandra.vermessung");
  EXPECT_EQ(taken[0]->c, text);
  server_->QueueTextMessage("bob", taken[0]->a, taken[0]->c);
  const fs::path done = fs::temp_directory_path() / ("kv-outside-back-" + std::to_string(::getpid()));
  StartPeer("bob", "pw", {"show-wire", "login", "wait-file " + done.string() + " 60", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("delivered").empty(); })) << Report();
  std::ofstream(done).close();
  const int status = FinishPeer();
  fs::remove(done);
  ASSERT_EQ(status, 0) << Report();
  std::string joined;
  int pieces = 0;
  std::istringstream lines(Report());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("message alexandra.vermessung bob ", 0) == 0) {
      joined += line.substr(33);
      ++pieces;
    } else if (line.rfind("datagram MESSAGE ", 0) == 0) {
      EXPECT_LE(std::stoul(line.substr(17)), 1200u) << line;
    }
  }
  EXPECT_EQ(joined, text);
  EXPECT_GT(pieces, 2) << Report();
  EXPECT_EQ(server_->Of("delivered").size(), 1u);
  EXPECT_TRUE(server_->Of("notsent").empty()) << "a relay the server took was dropped";
}

}  // namespace
}  // namespace TSIP::testing
