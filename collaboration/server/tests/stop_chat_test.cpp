// The chat of a server's stop: a message its terminal answered 200 while
// the window was busy elsewhere reaches the history before the stop's save,
// with the users still online or not; the next start holds it once and
// relays it once. The chat comes from the Python peer of tools/sip-peer.
#include <chrono>
#include <thread>

#include "collaboration/server/tests/history_server_fixture.h"

namespace {

using StopChatTest = HistoryServerTest;

// The peer's run to its end, the window left unpumped meanwhile: what the
// terminal answered waits for the window.
std::string RunUnpumped(uint16_t port, const std::string& user, const std::string& password,
                        const std::vector<std::string>& steps) {
  TSIP::testing::PythonPeerRun peer(TSIP::testing::PythonPeerOptions{port, user, password, "North", steps});
  EXPECT_TRUE(peer.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (peer.Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(peer.Running());
  EXPECT_EQ(peer.Status(), 0) << peer.Report();
  return peer.Report();
}

TEST_F(StopChatTest, AMessageAnsweredJustBeforeTheStopIsHeldOnceAfterTheNextStart) {
  StartServer();
  // bob is online when the server stops, and the stop's BYE ends his
  // dialog while alice's message still waits for the window.
  TSIP::testing::PythonPeerRun bob(
      TSIP::testing::PythonPeerOptions{window_->ListeningPort(), "bob", "pw", "North", {"login", "await-bye 60"}});
  ASSERT_TRUE(bob.Started());
  ASSERT_TRUE(PumpUntil([&] { return window_->UserStatus("bob") == 1; }, 30000));
  const std::string report =
      RunUnpumped(window_->ListeningPort(), "alice", "secret", {"login", "try-message bob held once", "bye"});
  ASSERT_NE(report.find("message answered 200"), std::string::npos) << report;
  EXPECT_EQ(HistoryCount(), 0u) << "the window got to the message before the stop";

  SetServerType(0, true);
  ASSERT_TRUE(PumpUntil([&] { return !bob.Running(); }, 30000));
  EXPECT_NE(bob.Report().find("bye\n"), std::string::npos) << bob.Report();
  EXPECT_EQ(window_->UserStatus("bob"), 0);
  kvui::Pump();

  SetServerType(1, true);
  EXPECT_EQ(Texts(), std::vector<std::string>{"held once"});
  const std::string relayed = RunPeer("bob", "pw", {"login", "await-message 20", "idle 1", "bye"});
  const std::string line = "message alice bob held once\n";
  const size_t first = relayed.find(line);
  ASSERT_NE(first, std::string::npos) << relayed;
  EXPECT_EQ(relayed.find(line, first + 1), std::string::npos) << relayed;
  EXPECT_EQ(Texts(), std::vector<std::string>{"held once"});
}

}  // namespace
