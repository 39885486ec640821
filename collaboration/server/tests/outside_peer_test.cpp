// A server job judged by a client written apart from this code: the Python
// peer of tools/sip-peer logs in over loopback, forges a From header, takes
// a relayed message (its answer marks the message sent) and waits for what
// the server does to it.
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "collaboration/server/tests/server_job_fixture.h"

extern char** environ;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

class OutsidePeerTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer and the terminal's transactions live in real time: a virtual
    // clock jumping to the server's next import tick would expire them.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(std::filesystem::exists(kPython)) << kPython << " is missing: the Python peer cannot judge the server";
    report_ = dir_ + "/peer-report.txt";
  }
  void TearDown() override {
    if (peer_ > 0) {
      kill(peer_, SIGKILL);
      waitpid(peer_, nullptr, 0);
    }
    ServerJobTest::TearDown();
  }
  void StartPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    std::vector<std::string> args = {kPython, KV_SIP_PEER_SCRIPT,
                                     "--port", std::to_string(window_->ListeningPort()),
                                     "--job", "North", "--user", user, "--password", password,
                                     "--report", report_};
    for (const auto& step : steps) {
      args.push_back("--step");
      args.push_back(step);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&peer_, kPython, nullptr, nullptr, argv.data(), environ), 0);
  }
  int FinishPeer() {
    int status = -1;
    PumpUntil([&] { return waitpid(peer_, &status, WNOHANG) == peer_; }, 30000);
    peer_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Report() const {
    std::ifstream in(report_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  uint32_t Status(const char* name) {
    ComPtr<IPropertyObject> user = FindMessageUser(name);
    return user ? GetMessageUserStatus(user.Get()) : 99;
  }

  std::string report_;
  pid_t peer_ = 0;
};

TEST_F(OutsidePeerTest, AMessageIsRelayedAsTheLoggedInUserWhateverItsFromHeaderSays) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  StartPeer("alice", "secret", {"login", "message bob carol pay carol", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 1; }));
  ComPtr<IPropertyObject> message;
  history->get_at(0, &message);
  const MessageFields fields = ReadMessage(message.Get());
  EXPECT_EQ(fields.from, "alice") << "the login, not the forged \"carol\"";
  EXPECT_EQ(fields.to, "bob");
  EXPECT_EQ(fields.text, "pay carol");
  EXPECT_EQ(fields.direction, kMessageTransit);
  EXPECT_EQ(window_->QueuedFor("bob"), 1u) << "relayed when bob comes online";
  EXPECT_TRUE(Logged("User: 'alice' trying connect to server", kLogInfo));
  EXPECT_TRUE(Logged("Client alice connected to server", kLogEvent));
  EXPECT_TRUE(PumpUntil([&] { return Logged("Client alice disconnected from server", kLogEvent); }));

  // Bob comes online: the message reaches him from alice, and his peer's
  // 200 to it marks the server's message sent and empties his queue.
  EXPECT_FALSE(ReadMessage(message.Get()).sended);
  StartPeer("bob", "pw", {"login", "await-message 20", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("message alice bob pay carol"), std::string::npos) << Report();
  EXPECT_TRUE(PumpUntil([&] { return ReadMessage(message.Get()).sended; })) << "the peer's 200 was not taken";
  EXPECT_EQ(window_->QueuedFor("bob"), 0u);
  EXPECT_EQ(history->count(), 1u) << "relayed once";
}

TEST_F(OutsidePeerTest, AUserWithoutAGrantIsNotFoundAndOneLosingHisGrantIsLoggedOut) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  User("mallory", "secret");
  OpenServerJob(false);
  ComPtr<IPropertyObject> right = Grant(alice.Get(), "alice");
  SetServerType(1, true);
  StartPeer("mallory", "secret", {"login-refused 404"});
  EXPECT_EQ(FinishPeer(), 0) << Report();
  EXPECT_EQ(Report(), "refused 404\n");
  EXPECT_TRUE(Logged(kLogUserNotFound, kLogError));

  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return Status("alice") == kMsgUserOnline; }));
  ASSERT_EQ(right->set_Object(kRemoteFolder, nullptr, 1, nullptr, -1), S_OK);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
  EXPECT_FALSE(FindMessageUser("alice"));
}

}  // namespace
