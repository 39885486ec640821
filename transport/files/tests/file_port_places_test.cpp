// The file port's places at the edges of their rules, driven directly:
// each connection is one end of a socket pair, its source any address the
// case needs and its time of coming any the case needs, so that an edge a
// loopback peer reaches only by luck (an equal share and one more, a grace
// ending, a Login queued before the accept) is met exactly.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "transport/files/file_port_places.h"
#include "transport/files/file_transfer.h"
#include "transport/message/login_limiter.h"
#include "transport/message/md5.h"

namespace TSIP {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A network (/24) of its own for each number.
uint32_t Network(uint32_t i) { return 0x0A000001u + (i << 8); }

// The limiter's clock, as the terminal gives it.
uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(FilePortClock::now().time_since_epoch()).count());
}

struct RefusedLine {
  in_addr_t address;
  std::string user, why;
};

class FilePortPlaces : public ::testing::Test {
 protected:
  FilePortPlaces() {
    options_.passwords = [](const std::string& user, std::string& password) {
      if (user != "alice" && user != "bob" && user != "carol") return false;
      password = "secret-" + user;
      return true;
    };
    options_.owner = this;
    options_.refused = [this](in_addr_t address, const std::string& user, const std::string& why, bool) {
      refused_.push_back({address, user, why});
    };
  }
  void TearDown() override {
    for (TSIPFileTransfer* transfer : transfers_) {
      transfer->Stop();
      transfer->WaitUntilEnded(20000);
      transfer->Release();
    }
    if (!folder_.empty()) fs::remove_all(folder_);
    for (int fd : peers_) ::close(fd);
  }
  TSIPFilePortPlaces& Places() {
    if (!places_) places_ = std::make_unique<TSIPFilePortPlaces>(options_);
    return *places_;
  }

  // A connection from `source` that came at `when`, its client having sent
  // `sent` before it was taken in; the places' record of it.
  TSIPFilePortConnection* Connect(uint32_t source, const std::string& sent = "",
                                  FilePortClock::time_point when = FilePortClock::now()) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    peers_.push_back(ends[1]);
    if (!sent.empty()) {
      EXPECT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    }
    Places().Add(UniqueFd(ends[0]), source, when);
    TSIPFilePortConnection* connection = Places().All().back().get();
    peerOf_[connection] = ends[1];
    return connection;
  }
  // What the server wrote to the connection so far.
  std::string Answers(TSIPFilePortConnection* connection) {
    std::string text;
    char bytes[512];
    ssize_t n;
    while ((n = ::read(peerOf_[connection], bytes, sizeof bytes)) > 0) text.append(bytes, static_cast<size_t>(n));
    return text;
  }
  // Login and the right password, as the listener feeds them: the answer
  // to the password ("" while it waits for a place).
  std::string LogIn(TSIPFilePortConnection* connection, const std::string& user) {
    Feed(connection, "Login " + user + "\n");
    const std::string challenge = Answers(connection);
    EXPECT_EQ(challenge.rfind("210 ", 0), 0u) << challenge;
    const std::string nonce = challenge.substr(4, challenge.find('\n') - 4);
    Feed(connection, std::string("Password ") + DigestOf(("secret-" + user).c_str(), nonce.c_str()).c_str() + "\n");
    return Answers(connection);
  }
  void Feed(TSIPFilePortConnection* connection, const std::string& line) {
    connection->Input(line.data(), line.size());
    Places().Named(*connection);
  }
  // A served connection of `user` from each of `count` networks from `first` on.
  std::vector<TSIPFilePortConnection*> Served(const std::string& user, uint32_t first, size_t count) {
    std::vector<TSIPFilePortConnection*> served;
    for (uint32_t i = first; i < first + count; ++i) {
      served.push_back(Connect(Network(i)));
      EXPECT_EQ(LogIn(served.back(), user), "200 OK\n") << user << " " << i;
    }
    return served;
  }
  // A transfer of this port that awaits `user`'s connection from `address`.
  void AwaitConnection(const std::string& user, uint32_t address) {
    if (folder_.empty()) {
      char pattern[] = "/tmp/kv_places_XXXXXX";
      ASSERT_NE(::mkdtemp(pattern), nullptr);
      folder_ = pattern;
    }
    const fs::path path = folder_ / ("plan" + std::to_string(transfers_.size()) + ".kvp");
    std::ofstream(path) << "a plan";
    TSIPFileTransfer::SendRequest request;
    request.path = path.string();
    char guid[40];
    std::snprintf(guid, sizeof guid, "{6B29FC40-CA47-1067-B31D-%012zX}", transfers_.size());
    request.guid = guid;
    request.localUser = "job";
    request.remoteUser = user;
    request.remoteAddress = address;
    request.waitAtFilePort = this;
    TSIPFileTransfer* transfer = TSIPFileTransfer::StartSending(request);
    ASSERT_NE(transfer, nullptr);
    transfers_.push_back(transfer);
  }
  static size_t Open(const std::vector<TSIPFilePortConnection*>& connections) {
    size_t open = 0;
    for (const TSIPFilePortConnection* connection : connections) open += connection->Over() ? 0 : 1;
    return open;
  }

  TSIPFileListener::Options options_;
  std::unique_ptr<TSIPFilePortPlaces> places_;
  std::vector<int> peers_;
  std::map<TSIPFilePortConnection*, int> peerOf_;
  std::vector<RefusedLine> refused_;
  fs::path folder_;
  std::vector<TSIPFileTransfer*> transfers_;
};

TEST_F(FilePortPlaces, AnEqualShareOfTheServedPlacesAndOneMoreIsFair) {
  // 64 served places, every one from a network of its own, in their grace:
  // a user who holds an equal share and one more keeps them; one more
  // than that and his oldest gives way to the other user's right password.
  struct Case {
    size_t alice, bob;
    bool bobServed;
  };
  for (const Case& c : {Case{33, 31, false}, Case{34, 30, true}}) {
    SCOPED_TRACE("alice " + std::to_string(c.alice) + ", bob " + std::to_string(c.bob));
    places_.reset();
    const auto alice = Served("alice", 0, c.alice);
    const auto bob = Served("bob", 100, c.bob);
    TSIPFilePortConnection* next = Connect(Network(200));
    const std::string answer = LogIn(next, "bob");
    if (c.bobServed) {
      EXPECT_EQ(answer, "200 OK\n");
      EXPECT_TRUE(alice.front()->Over()) << "alice's oldest gives way";
      EXPECT_EQ(Open(alice), c.alice - 1);
    } else {
      EXPECT_EQ(answer, "") << "bob's right password waits for a place";
      EXPECT_EQ(Open(alice), c.alice);
    }
    EXPECT_EQ(Open(bob), c.bob);
  }
}

TEST_F(FilePortPlaces, OfTwoHoldersOverTheirShareAlikeTheOneWhoseFirstCameFirstGivesWay) {
  // alice's first served place came before any of bob's, but bob reached
  // 32 places first: both hold 32 of the 64, over their share alike when
  // carol's right password comes. alice's oldest gives way, as the rule of
  // equals names her (her first came first), whatever order they reached
  // their count in.
  const auto aliceFirst = Served("alice", 0, 1);
  const auto bob = Served("bob", 100, 32);
  const auto aliceRest = Served("alice", 1, 31);
  TSIPFilePortConnection* carol = Connect(Network(200));
  EXPECT_EQ(LogIn(carol, "carol"), "200 OK\n");
  EXPECT_TRUE(aliceFirst.front()->Over()) << "alice's oldest gives way";
  EXPECT_EQ(Open(aliceRest), aliceRest.size());
  EXPECT_EQ(Open(bob), bob.size()) << "bob reached his count first, but his first came after hers";
}

TEST_F(FilePortPlaces, ARightPasswordThatFoundNoPlaceIsServedWhenTheFirstGraceEnds) {
  options_.loginGraceMs = 1500;
  const auto served = Served("alice", 0, TSIPFileListener::kMaxServed);
  const auto graceEnds = served.front()->servedAt + std::chrono::milliseconds(options_.loginGraceMs);
  TSIPFilePortConnection* newcomer = Connect(Network(100));
  const std::string answer = LogIn(newcomer, "alice");
  const auto now = FilePortClock::now();
  if (now < graceEnds) {
    // Every holder alike and in its grace: it waits, and the port wakes
    // when the first grace ends, not at the deadlines 10 s away.
    EXPECT_EQ(answer, "");
    const int timeout = Places().PollTimeout(now);
    EXPECT_GE(timeout, 0);
    EXPECT_LE(timeout, std::chrono::ceil<std::chrono::milliseconds>(graceEnds - now).count());
  }
  std::this_thread::sleep_until(graceEnds);
  newcomer->Resume();
  EXPECT_EQ(answer + Answers(newcomer), "200 OK\n");
  EXPECT_TRUE(served.front()->Over()) << "the first served gives way";
  EXPECT_EQ(Open(served), served.size() - 1);
}

TEST_F(FilePortPlaces, ALoginSentBeforeTheAcceptCountsForItsUserFromTheStart) {
  // Every place before a password held past its grace: the oldest a silent
  // one, then bob's, each of whose Login came before it was taken in.
  const auto past = FilePortClock::now() - 10s;
  TSIPFilePortConnection* silent = Connect(Network(0), "", past);
  std::vector<TSIPFilePortConnection*> bobs;
  for (uint32_t i = 1; i < TSIPFileListener::kMaxBeforePassword; ++i)
    bobs.push_back(Connect(Network(i), "Login bob\n", past));
  ASSERT_EQ(Open(bobs) + Open({silent}), TSIPFileListener::kMaxBeforePassword);
  TSIPFilePortConnection* alice = Connect(Network(300), "Login alice\n");
  EXPECT_FALSE(alice->Over());
  EXPECT_FALSE(silent->Over()) << "the oldest of all is not bob's";
  EXPECT_TRUE(bobs.front()->Over()) << "bob holds more than his share: his oldest gives way";
}

TEST_F(FilePortPlaces, NamesNobodyHoldsAreOneHolderBesideAUser) {
  // Every place before a password held in its grace by a name of its own
  // that nobody logged in under, each from a network of its own: they are
  // nobody's, one holder, and give way to a user of the server.
  TLoginLimiter limiter;
  limiter.Succeeded(htonl(Network(900)), "alice", NowMs());
  options_.limiter = &limiter;
  options_.clock = NowMs;
  std::vector<TSIPFilePortConnection*> names;
  for (uint32_t i = 0; i < TSIPFileListener::kMaxBeforePassword; ++i)
    names.push_back(Connect(Network(i), "Login z" + std::to_string(1000 + i) + "\n"));
  TSIPFilePortConnection* alice = Connect(Network(500), "Login alice\n");
  EXPECT_FALSE(alice->Over());
  EXPECT_TRUE(names.front()->Over()) << "the oldest of the names nobody holds gives way";
  EXPECT_EQ(Open(names), names.size() - 1);
  // Now that a user holds a place, they hold more than their share: each
  // newcomer of theirs takes the place of their oldest, never hers.
  for (uint32_t i = 0; i < TSIPFileListener::kMaxBeforePassword; ++i)
    EXPECT_FALSE(Connect(Network(1000 + i), "Login z" + std::to_string(i) + "\n")->Over());
  EXPECT_EQ(Open(names), 0u);
  EXPECT_FALSE(alice->Over());
  EXPECT_TRUE(refused_.empty());
}

TEST_F(FilePortPlaces, AConnectionATransferAwaitsGoesAheadOfThoseWithoutOne) {
  // alice's and bob's names from networks of their own, in their grace,
  // every place held: alice's connection from her dialog's address, which
  // a transfer of hers awaits, takes a place; a second of hers from there
  // is vouched for by nothing more and is closed; bob's from elsewhere too.
  const uint32_t home = Network(700);
  AwaitConnection("alice", home);
  std::vector<TSIPFilePortConnection*> held;
  for (uint32_t i = 0; i < TSIPFileListener::kMaxBeforePassword; ++i)
    held.push_back(Connect(Network(i), i % 2 ? "Login bob\n" : "Login alice\n"));
  TSIPFilePortConnection* hers = Connect(home, "Login alice\n");
  EXPECT_FALSE(hers->Over());
  EXPECT_TRUE(hers->vouched);
  EXPECT_EQ(Open(held), held.size() - 1);
  TSIPFilePortConnection* second = Connect(home, "Login alice\n");
  EXPECT_FALSE(second->vouched);
  EXPECT_TRUE(second->Over());
  TSIPFilePortConnection* bobs = Connect(Network(701), "Login bob\n");
  EXPECT_TRUE(bobs->Over());
  // Each closed for want of a place is told to the refusal log.
  ASSERT_EQ(refused_.size(), 2u);
  EXPECT_EQ(refused_[0].address, htonl(home));
  EXPECT_EQ(refused_[1].address, htonl(Network(701)));
  EXPECT_EQ(refused_[1].user, "bob");
  // One vouched for gives way to no newcomer that is not.
  for (uint32_t i = 0; i < 300; ++i) Connect(Network(1000 + i), "Login bob\n", FilePortClock::now() + 10s);
  EXPECT_FALSE(hers->Over());
}

TEST_F(FilePortPlaces, ANewcomerWithoutItsLoginWaitsAtTheDoorForIt) {
  // Every place held in its grace, each by a name of its own: a connection
  // that has sent nothing yet waits at the door; its Login, once it comes,
  // is one a transfer awaits, and it takes a place. One that sends nothing
  // is closed when its grace at the door ends, unless a place can be had
  // by then.
  options_.loginGraceMs = 1000;
  const uint32_t home = Network(700);
  AwaitConnection("alice", home);
  // Their grace ends a second after the door's.
  const auto heldAt = FilePortClock::now() + 1s;
  std::vector<TSIPFilePortConnection*> held;
  for (uint32_t i = 0; i < TSIPFileListener::kMaxBeforePassword; ++i)
    held.push_back(Connect(Network(i), "Login z" + std::to_string(i) + "\n", heldAt));
  TSIPFilePortConnection* hers = Connect(home);
  TSIPFilePortConnection* silent = Connect(Network(701));
  ASSERT_FALSE(hers->Over());
  EXPECT_TRUE(hers->AtDoor());
  EXPECT_TRUE(silent->AtDoor());
  // One that sent part of a line is judged as it stands, not waited for.
  EXPECT_TRUE(Connect(Network(702), "Logi")->Over());
  refused_.clear();
  EXPECT_EQ(Open(held), held.size());
  ASSERT_EQ(::write(peerOf_[hers], "Login alice\n", 12), 12);
  Places().Knock(*hers, FilePortClock::now());
  EXPECT_FALSE(hers->Over());
  EXPECT_FALSE(hers->AtDoor());
  EXPECT_EQ(Open(held), held.size() - 1);
  TSIPFilePortConnection* late = Connect(Network(703));
  ASSERT_TRUE(late->AtDoor());
  Places().Expire(silent->doorUntil);
  EXPECT_TRUE(silent->Over());
  ASSERT_EQ(refused_.size(), 1u);
  EXPECT_EQ(refused_[0].address, htonl(Network(701)));
  // The holders' grace over when its own at the door ends: it takes a place.
  Places().Expire(heldAt + 2s);
  EXPECT_FALSE(late->Over());
  EXPECT_FALSE(late->AtDoor());
}

TEST_F(FilePortPlaces, AnAddressFullOfConnectionsTransfersAwaitKeepsThemAgainstANewcomerOfItsOwn) {
  // alice's client at her dialog's address, every place of that address
  // taken by a connection of hers that one of her transfers awaits, each
  // past its grace when a newcomer from there that no transfer awaits
  // comes: it takes none of their places, whatever it sends.
  const uint32_t home = Network(700);
  for (size_t i = 0; i < TSIPFileListener::kMaxBeforePasswordPerAddress; ++i) AwaitConnection("alice", home);
  std::vector<TSIPFilePortConnection*> hers;
  for (size_t i = 0; i < TSIPFileListener::kMaxBeforePasswordPerAddress; ++i) {
    hers.push_back(Connect(home, "Login alice\n"));
    ASSERT_TRUE(hers.back()->vouched) << i;
  }
  ASSERT_EQ(Open(hers), hers.size());
  struct Case {
    const char* what;
    std::string sent;
    bool atDoor;
  };
  for (const Case& c : {Case{"another user's Login", "Login bob\n", false},
                        Case{"one more Login of hers than her transfers await", "Login alice\n", false},
                        Case{"a name nobody holds", "Login z1\n", false}, Case{"nothing yet", "", true}}) {
    SCOPED_TRACE(c.what);
    TSIPFilePortConnection* newcomer = Connect(home, c.sent, FilePortClock::now() + 10s);
    EXPECT_FALSE(newcomer->vouched);
    EXPECT_EQ(newcomer->AtDoor(), c.atDoor);
    EXPECT_EQ(newcomer->Over(), !c.atDoor);
    EXPECT_EQ(Open(hers), hers.size()) << "a connection a transfer awaits gave way";
  }
}

TEST_F(FilePortPlaces, TheDoorHoldsAsManyAsItsBoundAndTheOneThatWaitedLongestGivesWayToTheNext) {
  // Every place held in its grace, each by a name of its own: newcomers
  // that have sent nothing wait at the door, one a millisecond, up to its
  // bound; the next one in takes the place there of the one that came
  // first, which is closed and told.
  std::vector<TSIPFilePortConnection*> held;
  for (uint32_t i = 0; i < TSIPFileListener::kMaxBeforePassword; ++i)
    held.push_back(Connect(Network(i), "Login z" + std::to_string(i) + "\n"));
  const auto first = FilePortClock::now();
  std::vector<TSIPFilePortConnection*> waiting;
  for (uint32_t i = 0; i < TSIPFileListener::kMaxAtDoor; ++i) {
    waiting.push_back(Connect(Network(1000 + i), "", first + std::chrono::milliseconds(i)));
    ASSERT_TRUE(waiting.back()->AtDoor()) << i;
  }
  EXPECT_EQ(Open(waiting), waiting.size());
  EXPECT_TRUE(refused_.empty());
  TSIPFilePortConnection* next =
      Connect(Network(2000), "", first + std::chrono::milliseconds(TSIPFileListener::kMaxAtDoor));
  EXPECT_TRUE(next->AtDoor());
  EXPECT_TRUE(waiting.front()->Over()) << "the door held one more than its bound";
  EXPECT_EQ(Open(waiting), waiting.size() - 1);
  ASSERT_EQ(refused_.size(), 1u);
  EXPECT_EQ(refused_[0].address, htonl(Network(1000)));
  EXPECT_EQ(Open(held), held.size());
}

}  // namespace
}  // namespace TSIP
