// The file port before a login completes, judged by raw peers on loopback:
// what a peer that never logs in may hold of the listener (its slots, its
// memory, its time).
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/objcore/heap_in_use.h"
#include "transport/files/file_port_listener.h"
#include "transport/files/tests/raw_peer.h"
#include "transport/files/tests/silent_connections.h"

namespace TSIP {
namespace {

using testing::RawPeer;

class FilePort : public ::testing::Test {
 protected:
  void Start(int loginTimeoutMs = TSIPFileListener::Options{}.loginTimeoutMs) {
    TSIPFileListener::Options options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.passwords = [](const std::string& user, std::string& password) {
      if (user != "alice") return false;
      password = "secret";
      return true;
    };
    options.owner = this;
    options.loginTimeoutMs = loginTimeoutMs;
    listener_ = std::make_unique<TSIPFileListener>(options);
    ASSERT_TRUE(listener_->Start());
  }
  uint16_t Port() const { return listener_->Port(); }

  std::unique_ptr<TSIPFileListener> listener_;
};

std::vector<std::unique_ptr<RawPeer>> SilentPeers(uint16_t port, size_t count, const char* source) {
  std::vector<std::unique_ptr<RawPeer>> peers;
  for (size_t i = 0; i < count; ++i) {
    peers.push_back(std::make_unique<RawPeer>(port, source));
    EXPECT_TRUE(peers.back()->Connected());
  }
  return peers;
}

TEST_F(FilePort, SilentConnectionsFromOneAddressLeaveTheOthersALogin) {
  Start();
  const auto silent = SilentPeers(Port(), 64, "127.0.0.1");
  // Read patience below the login deadline: the answer must not wait for
  // the silent connections to be dropped.
  RawPeer other(Port(), "127.0.0.2", TSIPFileListener::Options{}.loginTimeoutMs / 2);
  ASSERT_TRUE(other.Connected());
  EXPECT_EQ(other.LogIn("alice", "secret"), "200 OK\n");
}

TEST_F(FilePort, SilentConnectionsCloseAtTheLoginDeadlineAndALoginBesideThemIsServed) {
  Start(300);
  const size_t count = TSIPFileListener::kMaxServedPerAddress + 4;
  const auto silent = SilentPeers(Port(), count, "127.0.0.1");
  // More than its address's served places are silent: this one is read and
  // answered all the same, and logs in before their deadline.
  RawPeer late(Port(), "127.0.0.1");
  ASSERT_TRUE(late.Connected());
  EXPECT_EQ(late.LogIn("alice", "secret"), "200 OK\n");
  for (const auto& peer : silent) EXPECT_TRUE(peer->ClosedByServer());
  // A login that stops half-way is held no longer than a silent one.
  RawPeer halfway(Port());
  halfway.Send("Login alice\n");
  EXPECT_EQ(halfway.ReadLine().substr(0, 4), "210 ");
  EXPECT_TRUE(halfway.ClosedByServer());
}

// A login has its deadline from its accept to its right password, and
// again from then to its Bind: a client whose password was right a moment
// before the first ran out still has the time of a Bind.
TEST_F(FilePort, ARightPasswordHasItsOwnDeadlineForItsBind) {
  constexpr int kDeadlineMs = 4000;
  Start(kDeadlineMs);
  const auto accepted = std::chrono::steady_clock::now();
  RawPeer client(Port(), "127.0.0.1");
  ASSERT_TRUE(client.Connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(kDeadlineMs * 3 / 4));
  ASSERT_EQ(client.LogIn("alice", "secret"), "200 OK\n");
  std::this_thread::sleep_until(accepted + std::chrono::milliseconds(kDeadlineMs * 5 / 4));
  char byte;
  const ssize_t n = ::recv(client.Fd(), &byte, 1, MSG_DONTWAIT);
  EXPECT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "closed at the deadline of its accept";
  EXPECT_TRUE(client.ClosedByServer());
}

// One address holds more silent connections than its places before a
// password, opening a new one whenever the server closes one; honest
// clients on the same machine log in meanwhile, each answering its nonce
// as it comes. Beyond its places the address's oldest connection gives
// way: every honest one is answered and logs in.
TEST_F(FilePort, SilentConnectionsOfAnAddressGiveWayToItsConnectionsThatSentALogin) {
  Start(1000);
  ASSERT_TRUE(testing::EnsureOpenFiles(2048)) << "the test needs 2048 descriptors (ulimit -n)";
  // First as many as the address has served places, then more than it has
  // places before a password.
  testing::SilentConnections served(Port(), {"127.0.0.11"}, TSIPFileListener::kMaxServedPerAddress);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing::SilentConnections waiting(Port(), {"127.0.0.11"}, TSIPFileListener::kMaxBeforePasswordPerAddress + 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> answers(8);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] {
      RawPeer peer(Port(), "127.0.0.11");
      answers[i] = peer.Connected() ? peer.LogIn("alice", "secret") : "not connected";
    });
  }
  for (auto& client : clients) client.join();
  for (const std::string& answer : answers) EXPECT_EQ(answer, "200 OK\n");
}

// A client connects, and before its Login (a round trip later) one
// connection from each of many addresses fills every place of the port,
// each sending a Login of a user nobody knows at once. The client keeps its
// place, though it is the oldest and has sent nothing: the newcomers take
// the places of those naming that user, who hold more than their share,
// and the client logs in.
TEST_F(FilePort, AConnectionKeepsItsPlaceForItsGraceWhileOthersFillThePort) {
  Start();
  ASSERT_TRUE(testing::EnsureOpenFiles(2048)) << "the test needs 2048 descriptors (ulimit -n)";
  RawPeer client(Port(), "127.0.0.1");
  ASSERT_TRUE(client.Connected());
  // One connection from each address, more than the port has places.
  std::vector<std::string> sources;
  const size_t places = TSIPFileListener::kMaxBeforePassword;
  for (size_t i = 0; i < places + 80; ++i)
    sources.push_back("127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250));
  testing::SilentConnections flood(Port(), sources, 1, "Login x\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(client.LogIn("alice", "secret"), "200 OK\n");
}

TEST_F(FilePort, ALineLongerThanAnyLoginLineIsRefused) {
  Start();
  std::string words;
  for (int i = 0; i < 200; ++i) words += "a ";
  std::string quoted;
  for (int i = 0; i < 200; ++i) quoted += "\"x\" ";
  const struct {
    const char* name;
    std::string line;
    const char* answer;
  } cases[] = {
      {"many short words", "Login " + words, "400 Error\n"},
      {"many quoted words", "Bind " + quoted, "400 Error\n"},
      {"blanks only", std::string(600, ' '), "400 Error\n"},
      {"the longest user name, quoted", "Login \"" + std::string(120, 'b') + " c\"\n", "210 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer(Port());
    peer.Send(c.line);
    EXPECT_EQ(peer.ReadLine().substr(0, std::string(c.answer).size()), c.answer);
    if (std::string(c.answer) == "400 Error\n") {
      EXPECT_TRUE(peer.ClosedByServer());
    }
  }
}

// "Login " and ten million words with no line end: the listener must refuse
// the line rather than keep its words.
TEST_F(FilePort, AnEndlessLoginLineDoesNotGrowTheServersMemory) {
  Start();
  constexpr size_t kWords = 10'000'000;
  constexpr size_t kBound = 8u << 20;
  const size_t before = kv::HeapInUse();
  std::atomic<bool> sending{true};
  std::atomic<size_t> peak{before};
  std::thread sampler([&] {
    while (sending) {
      peak = std::max(peak.load(), kv::HeapInUse());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  {
    RawPeer peer(Port());
    ASSERT_TRUE(peer.Connected());
    peer.Send("Login ");
    std::string block;
    for (int i = 0; i < 32768; ++i) block += "a ";
    size_t sent = 0;
    while (sent < kWords * 2) {
      const ssize_t n = ::send(peer.Fd(), block.data(), block.size(), MSG_NOSIGNAL);
      if (n <= 0) break;  // refused: the listener closed the connection
      sent += static_cast<size_t>(n);
    }
    // What the listener has not read yet is read (or dropped) before the
    // figure is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sending = false;
    sampler.join();
  }
  const size_t grown = peak.load() > before ? peak.load() - before : 0;
  EXPECT_LT(grown, kBound) << grown / 1024 << " KiB";
}

}  // namespace
}  // namespace TSIP
