// Refused logins as hostile peers bring them to a server terminal on
// loopback, on a virtual clock so that a minute of guessing takes moments:
// raw TCP connections guessing on the file port, client terminals and raw
// datagrams from addresses of their own (127.0.0.x) on the SIP port. Judged
// by what the peers get answered and when, and by the terminal's log lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/ui/clock.h"
#include "transport/message/digest_auth.h"
#include "transport/message/refusal_log.h"
#include "transport/files/tests/raw_peer.h"
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

// The file port's raw peer (another test of this binary has a datagram
// peer of that name).
using FilePortPeer = ::TSIP::testing::RawPeer;

class RefusedLogins : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(1'000'000, false));
    notify_.passwords = {{"alice", "secret"}, {"bob", "pw"}};
    TSIPTerminalCreation creation;
    creation.localUri = "sip:job@127.0.0.1:0";
    creation.bindAddress = "127.0.0.1";
    creation.loopThread = false;
    creation.options = {{"FilePort", "0"}};
    server_ = CreateSIPTerminal(creation);
    ASSERT_TRUE(server_);
    server_->SetNotify(&notify_);
  }
  void TearDown() override {
    for (ISIPDialog* dialog : dialogs_) dialog->Release();
    for (ISIPTerminal* client : clients_) client->Release();
    if (server_) {
      server_->ClearNotify();
      server_->Release();
    }
    kvui::SetClock(nullptr);
  }

  // A client terminal of `user` on its own loopback address.
  ISIPTerminal* Client(const std::string& user, const std::string& address, RecordingNotify* notify) {
    TSIPTerminalCreation creation;
    creation.localUri = "sip:" + user + "@" + address + ":0";
    creation.bindAddress = address;
    creation.mode = kModeClient;
    creation.loopThread = false;
    ISIPTerminal* client = CreateSIPTerminal(creation);
    EXPECT_TRUE(client);
    client->SetNotify(notify);
    clients_.push_back(client);
    return client;
  }
  void Invite(ISIPTerminal* client, const char* password) {
    dialogs_.push_back(client->Invite(("sip:job@127.0.0.1:" + std::to_string(server_->LocalPort())).c_str(),
                                      password, nullptr));
  }
  // Passes of every terminal until the condition holds (real time bounds it).
  bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      server_->RunLoopPass();
      for (ISIPTerminal* client : clients_) client->RunLoopPass();
      std::this_thread::yield();
    }
    return true;
  }
  void Pump(int ms) { PumpUntil([] { return false; }, ms); }
  std::vector<std::string> Refusals() {
    std::lock_guard lock(notify_.mutex);
    std::vector<std::string> lines;
    for (const Event& e : notify_.events)
      if (e.code == kEventLog && e.extra == kLogRefusal) lines.push_back(e.text);
    return lines;
  }

  RecordingNotify notify_;
  ISIPTerminal* server_ = nullptr;
  std::vector<ISIPTerminal*> clients_;
  std::vector<ISIPDialog*> dialogs_;
};

// One address guesses bob's password on the file port without pause, a
// new connection for each wrong guess. Time moves only while a guess waits
// for its answer, so the guesser never leaves a free try unused: in the
// minute after its first guesses it is answered at most 70 times (the
// issue's bound; five at once, then one a second make 65), and the log
// names it.
TEST_F(RefusedLogins, AnAddressGuessingOnTheFilePortIsAnsweredAtMostSeventyTimesAMinute) {
  const uint16_t port = server_->FilePort();
  ASSERT_NE(port, 0);
  std::atomic<bool> over{false}, waiting{false};
  std::atomic<int> answered{0};
  std::thread guesser([&] {
    while (!over) {
      FilePortPeer peer(port, "127.0.0.7", 50);
      if (!peer.Connected()) return;
      peer.Send("Login bob\n");
      std::string challenge;
      while (!over && challenge.find('\n') == std::string::npos) challenge += peer.ReadLine();
      if (challenge.rfind("210 ", 0) != 0) return;
      const std::string nonce = challenge.substr(4, challenge.size() - 5);
      peer.Send(std::string("Password ") + DigestOf("not-pw", nonce.c_str()).c_str() + "\n");
      waiting = true;
      std::string answer;
      while (!over && answer.find('\n') == std::string::npos) answer += peer.ReadLine();
      waiting = false;
      if (answer == "403 Forbidden\n") ++answered;
    }
  });
  // The guesses let through at once are answered before time moves.
  auto waitForAWaitingGuess = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return waiting.load();
  };
  ASSERT_TRUE(waitForAWaitingGuess());
  for (int step = 0; step < 600; ++step) {
    if (!waitForAWaitingGuess()) break;
    kvui::AdvanceClock(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A minute has passed: what it let through is answered, then the guesser
  // waits again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  waitForAWaitingGuess();
  const int inTheMinute = answered.load();
  over = true;
  guesser.join();
  RecordProperty("AnsweredInAMinute", inTheMinute);
  EXPECT_LE(inTheMinute, 70);
  EXPECT_GE(inTheMinute, 60) << "slowed to one a second, not shut out";
  const auto lines = Refusals();
  ASSERT_FALSE(lines.empty()) << "no refusal was logged";
  EXPECT_NE(lines.front().find("'bob'"), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("(from 127.0.0.7)"), std::string::npos) << lines.front();
}

// A user nobody knows is answered 404 and may try again, but not for ever:
// the third refusal closes the connection.
TEST_F(RefusedLogins, AFilePortConnectionClosesAfterAFewRefusedLogins) {
  FilePortPeer peer(server_->FilePort(), "127.0.0.6", 5000);
  ASSERT_TRUE(peer.Connected());
  peer.Send("Login nobody\n");
  ASSERT_EQ(peer.ReadLine().substr(0, 4), "210 ");
  for (int i = 1; i <= 3; ++i) {
    peer.Send("Password 0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(peer.ReadLine(), "404 NotFound\n") << "refusal " << i;
  }
  EXPECT_TRUE(peer.ClosedByServer());
}

// The file port and the SIP port count refusals together: after bob's
// five wrong guesses on the file port, his wrong SIP login from the same
// address waits a second for its answer; alice's logins from there are
// not slowed by bob's.
TEST_F(RefusedLogins, TheFilePortAndTheSipPortShareOneCountPerUserAndAddress) {
  for (int i = 0; i < 5; ++i) {
    FilePortPeer peer(server_->FilePort(), "127.0.0.8", 5000);
    ASSERT_EQ(peer.LogIn("bob", "not-pw"), "403 Forbidden\n") << "guess " << i + 1;
  }
  RecordingNotify bobsNotify, alicesNotify;
  Invite(Client("bob", "127.0.0.8", &bobsNotify), "not-pw");
  Pump(300);
  EXPECT_EQ(bobsNotify.Count(kEventEnded), 0) << "answered before bob's next try was due";
  Invite(Client("alice", "127.0.0.8", &alicesNotify), "secret");
  EXPECT_TRUE(PumpUntil([&] { return alicesNotify.Count(kEventConfirmed) == 1; }));
  EXPECT_EQ(bobsNotify.Count(kEventEnded), 0);
  kvui::AdvanceClock(1000);
  ASSERT_TRUE(PumpUntil([&] { return bobsNotify.Count(kEventEnded) == 1; }));
  EXPECT_EQ(bobsNotify.Last(kEventEnded)->extra, kEndForbidden);
}

// Datagrams from addresses of their own (a forged source can take any).
class Datagrams {
 public:
  explicit Datagrams(const std::string& address) : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    address_ = address;
    port_ = ntohs(local.sin_port);
  }
  ~Datagrams() { ::close(fd_); }
  // An INVITE of a new dialog whose From user is `user` as written; its
  // number, which its Call-ID holds ("flood<number>@").
  int Invite(uint16_t to, const std::string& user) {
    const std::string self = address_ + ":" + std::to_string(port_);
    const std::string n = std::to_string(++sent_);
    const std::string text = "INVITE sip:job@127.0.0.1:" + std::to_string(to) + " SIP/2.0\r\nVia: SIP/2.0/UDP " +
                             self + ";branch=z9hG4bKflood" + n + "\r\nFrom: <sip:" + user + "@" + self +
                             ">;tag=f" + address_ + "-" + n + "\r\nTo: <sip:job@127.0.0.1:" + std::to_string(to) +
                             ">\r\nCall-ID: flood" + n + "@" + address_ + "\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n";
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(to);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    return sent_;
  }
  void Send(uint16_t to, const std::string& text) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(to);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
  }
  // A datagram that arrived, or empty.
  std::string Take() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  const std::string& Address() const { return address_; }
  uint16_t Port() const { return port_; }
  // Answers that arrived, by their status code.
  void Count(std::map<std::string, int>& codes) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) ++codes[std::string(buffer, static_cast<size_t>(n)).substr(8, 3)];
  }

 private:
  int fd_;
  std::string address_;
  uint16_t port_ = 0;
  int sent_ = 0;
};

// 40 addresses send ten INVITEs each whose From user holds a control
// character: each is refused, a few are logged with their address and the
// name cut short, and when the period ends one line counts the rest. The
// judge counts the refusals its sockets were answered.
TEST_F(RefusedLogins, RefusalsBeyondTheFirstFewAreCountedInOneLineAPeriod) {
  std::vector<std::unique_ptr<Datagrams>> sources;
  for (int i = 1; i <= 40; ++i) sources.push_back(std::make_unique<Datagrams>("127.0.2." + std::to_string(i)));
  const std::string name = "eve%01" + std::string(300, 'x');
  std::map<std::string, int> codes;
  for (int round = 0; round < 10; ++round) {
    for (auto& source : sources) source->Invite(server_->LocalPort(), name);
    PumpUntil([&] {
      for (auto& source : sources) source->Count(codes);
      return codes["403"] == 40 * (round + 1);
    }, 5000);
  }
  ASSERT_EQ(codes["403"], 400);
  const auto logged = Refusals();
  EXPECT_LE(logged.size(), 20u) << "the first few of all addresses together";
  ASSERT_FALSE(logged.empty());
  EXPECT_NE(logged.front().find("(from 127.0.2.1)"), std::string::npos) << logged.front();
  EXPECT_LT(logged.front().size(), 200u) << logged.front();
  std::map<std::string, int> perAddress;
  for (const auto& line : logged) {
    std::smatch from;
    if (std::regex_search(line, from, std::regex("\\(from ([0-9.]+)\\)"))) ++perAddress[from[1]];
  }
  for (const auto& [address, count] : perAddress) EXPECT_LE(count, 5) << address;

  // Nothing more until the period ends; then one line for the rest.
  kvui::AdvanceClock(59000);
  Pump(50);
  EXPECT_EQ(Refusals().size(), logged.size());
  kvui::AdvanceClock(1000);
  ASSERT_TRUE(PumpUntil([&] { return Refusals().size() == logged.size() + 1; }, 5000));
  const std::string summary = Refusals().back();
  std::smatch figures;
  ASSERT_TRUE(std::regex_search(summary, figures, std::regex("^([0-9]+) more refusals .* from ([0-9]+) addresses")))
      << summary;
  EXPECT_EQ(std::stoi(figures[1]), 400 - static_cast<int>(logged.size())) << summary;
  EXPECT_EQ(std::stoi(figures[2]), 40) << summary;
}

// The bytes the kernel holds for the loopback UDP port `port`, not yet read
// by its socket's owner (/proc/net/udp), or -1 when no socket holds it.
long UnreadBytes(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the heading
  char local[16];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues;
    fields >> slot >> address >> remote >> state >> queues;
    if (address == local) return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return -1;
}

// A server that fell behind a flood of INVITEs from an address nobody
// logged in from (the loop held while they come, 300 of them) answers a
// login from alice's usual address, which came after them, before most of
// them: what waits for the loop is served known addresses first, so that
// a flood from elsewhere never holds a user's login however far behind
// it the server is. Each part of the flood is left to the server's socket
// to read before the next goes, so that the kernel drops none of it.
TEST_F(RefusedLogins, ALoginFromAUsualAddressIsAnsweredBeforeAFloodFromElsewhereThatCameFirst) {
  RecordingNotify alicesNotify;
  Invite(Client("alice", "127.0.0.1", &alicesNotify), "secret");
  ASSERT_TRUE(PumpUntil([&] { return alicesNotify.Count(kEventConfirmed) == 1; }));
  const uint16_t port = server_->LocalPort();
  auto read = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (UnreadBytes(port) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  constexpr int kFlood = 300;
  Datagrams flood("127.0.0.7");
  for (int part = 0; part < 10; ++part) {
    for (int i = 0; i < kFlood / 10; ++i) flood.Invite(port, "mallory");
    ASSERT_TRUE(read()) << "the server's socket never read the flood";
  }
  Datagrams alice("127.0.0.1");
  alice.Invite(port, "alice");
  ASSERT_TRUE(read());
  int floodAnswered = 0;
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((answer = alice.Take()).empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "alice's INVITE was never answered";
    server_->RunLoopPass();
    while (!flood.Take().empty()) ++floodAnswered;
  }
  EXPECT_EQ(answer.substr(0, 12), "SIP/2.0 401 ") << answer;
  EXPECT_LT(floodAnswered, kFlood / 2) << "the flood's INVITEs answered before alice's";
  std::map<std::string, int> codes;
  ASSERT_TRUE(PumpUntil([&] {
    flood.Count(codes);
    return floodAnswered + codes["401"] == kFlood;
  }, 20000)) << floodAnswered + codes["401"] << " of the flood's INVITEs answered: none is lost for alice's";
}

// The text between `start` and the next `end` (or the end), after the
// first `start`; empty when there is none. Regular expressions would cost
// the sanitized test more than the terminal it drives.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const size_t from = text.find(start);
  if (from == std::string::npos) return {};
  const size_t begin = from + start.size();
  const size_t stop = text.find(end, begin);
  return text.substr(begin, stop == std::string::npos ? std::string::npos : stop - begin);
}

// One address that guesses a user's password as a UDP client would: it
// opens a dialog, answers every challenge with a wrong password, sends its
// request again after 0.5 s and then twice as long each time, and opens the
// next guess when one is answered or after 4 s. All of it on the test's
// thread, between the terminal's passes.
class GuessingLane {
 public:
  GuessingLane(const std::string& address, const std::string& user) : peer_(address), user_(user) {}
  // Opens a guess, or sends the one in flight again when it is due.
  void Act(uint16_t server, uint64_t now) {
    server_ = server;
    if (inFlight_ && now - opened_ > 4000) inFlight_ = false;
    if (!inFlight_) {
      inFlight_ = true;
      ++guesses_;
      opened_ = sent_ = now;
      wait_ = 500;
      remoteTag_.clear();
      authorization_.clear();
      cseq_ = 1;
      Send(now);
    } else if (now - sent_ >= wait_) {
      wait_ *= 2;
      Send(now);
    }
  }
  // Reads what came back: a challenge is answered at once; a refusal of
  // the credentials is a guess checked. The number of answers read.
  int Read(uint64_t now, int* checked) {
    int read = 0;
    std::string answer;
    while (!(answer = peer_.Take()).empty()) {
      ++read;
      const std::string code = answer.substr(8, 3);
      const int cseq = std::atoi(Between(answer, "\r\nCSeq: ", " ").c_str());
      // Credentials answered, those of a guess given up included: each
      // such answer is a password checked.
      if ((code == "403" || code == "404") && cseq > 1) ++*checked;
      if (!inFlight_ || Between(answer, "\r\nCall-ID: ", "\r") != CallId() || cseq != cseq_) continue;
      if (code == "401") {
        const std::string from = Between(answer, "\r\nFrom: ", "\r");
        remoteTag_ = Between(from, ";tag=", ";");
        const std::string nonce = Between(answer, "nonce=\"", "\"");
        authorization_ = "Authorization: Digest username=\"" + user_ + "\", realm=" + kDigestRealm + ", nonce=\"" +
                         nonce + "\", response=\"" + DigestOf("not-the-password", nonce.c_str()).c_str() +
                         "\", algorithm=MD5\r\n";
        ++cseq_;
        wait_ = 500;
        Send(now);
      } else if (code == "403" || code == "404") {
        inFlight_ = false;
      }
    }
    return read;
  }
  int Guesses() const { return guesses_; }

 private:
  std::string CallId() const { return "guess" + std::to_string(guesses_) + "@" + peer_.Address(); }
  void Send(uint64_t now) {
    sent_ = now;
    const std::string self = peer_.Address() + ":" + std::to_string(peer_.Port());
    const std::string uri = "sip:job@127.0.0.1:" + std::to_string(server_);
    peer_.Send(server_, "INVITE " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + self + ";branch=z9hG4bKguess" +
                            std::to_string(guesses_) + "x" + std::to_string(cseq_) + "\r\nFrom: <sip:" + user_ + "@" +
                            self + ">;tag=g" + peer_.Address() + "-" + std::to_string(guesses_) + "\r\nTo: <" + uri + ">" +
                            (remoteTag_.empty() ? "" : ";tag=" + remoteTag_) + "\r\nCall-ID: " + CallId() +
                            "\r\nCSeq: " + std::to_string(cseq_) + " INVITE\r\n" + authorization_ +
                            "Content-Length: 0\r\n\r\n");
  }

  Datagrams peer_;
  std::string user_;
  uint16_t server_ = 0;
  bool inFlight_ = false;
  int guesses_ = 0;
  int cseq_ = 1;
  uint64_t opened_ = 0, sent_ = 0, wait_ = 500;
  std::string remoteTag_, authorization_;
};

// 400 addresses (127.0.1.1 to 127.0.2.150), joining over the first second,
// guess bob's password for six seconds, each as fast as its answers come:
// fewer than 10 guesses a second are checked in all. Two seconds in, bob logs in with his password
// from a new address (a client terminal there) and gets in within 5 s.
TEST_F(RefusedLogins, GuessesFromManyAddressesAreSlowedForTheUserAndHisLoginFromANewAddressGetsIn) {
  std::vector<std::unique_ptr<GuessingLane>> lanes;
  for (int i = 0; i < 400; ++i)
    lanes.push_back(std::make_unique<GuessingLane>(
        "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250), "bob"));
  RecordingNotify bobsNotify;
  ISIPTerminal* bob = Client("bob", "127.0.3.1", &bobsNotify);
  int checked = 0;
  uint64_t bobInvited = 0, bobIn = 0;
  // Passes until no answer has come for a while: what was sent is answered
  // (or held back) before the clock moves on.
  auto settle = [&] {
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(10)) {
      server_->RunLoopPass();
      bob->RunLoopPass();
      int read = 0;
      for (auto& lane : lanes) read += lane->Read(kvui::ClockNowMs(), &checked);
      if (read > 0) quietSince = std::chrono::steady_clock::now();
      if (bobIn == 0 && bobsNotify.Count(kEventConfirmed) > 0) bobIn = kvui::ClockNowMs();
    }
  };
  for (int step = 0; step < 60; ++step) {
    const uint64_t now = kvui::ClockNowMs();
    if (step == 20) {
      bobInvited = now;
      Invite(bob, "pw");
    }
    // The addresses join over the first second, as a real swarm's would,
    // not in one burst.
    for (size_t i = 0; i < lanes.size() && i < static_cast<size_t>(step + 1) * 40; ++i)
      lanes[i]->Act(server_->LocalPort(), now);
    settle();
    kvui::AdvanceClock(100);
  }
  settle();
  int guesses = 0;
  for (const auto& lane : lanes) guesses += lane->Guesses();
  RecordProperty("GuessesCheckedPerSecond", std::to_string(checked / 6.0));
  EXPECT_GE(guesses, 400) << "every address guessed";
  EXPECT_LT(checked / 6.0, 10.0) << checked << " of " << guesses << " guesses checked in 6 s";
  ASSERT_NE(bobIn, 0u) << "bob did not get in";
  EXPECT_LE(bobIn - bobInvited, 5000u);
  RecordProperty("BobsLoginMs", std::to_string(bobIn - bobInvited));
}

// 225 refusals from forged sources, 200 of them from the decoy 127.70.9.9,
// take the minute's lines of all addresses; then bob's password is guessed
// 12 times from 127.0.0.77, each guess checked and answered 403. Those
// refusals are logged all the same, within bounds of their own, and the
// minute's line names 127.0.0.77 first, with the count of the rest: every
// checked guess is in the log.
TEST_F(RefusedLogins, ForgedRefusalsHideNoCheckedOneAndTheMinuteNamesItsAddressWithItsCount) {
  std::vector<std::unique_ptr<Datagrams>> forged;
  forged.push_back(std::make_unique<Datagrams>("127.70.9.9"));
  for (int i = 1; i <= 25; ++i) forged.push_back(std::make_unique<Datagrams>("127.70.10." + std::to_string(i)));
  std::map<std::string, int> codes;
  for (int round = 0; round < 9; ++round) {
    for (int i = 0; i < 25; ++i) (round < 8 ? forged[0] : forged[1 + i])->Invite(server_->LocalPort(), "decoy%01");
    ASSERT_TRUE(PumpUntil([&] {
      for (auto& source : forged) source->Count(codes);
      return codes["403"] == 25 * (round + 1);
    }, 5000));
  }
  const size_t forgedLogged = Refusals().size();
  EXPECT_EQ(forgedLogged, TRefusalLog::kPerPeriod);

  GuessingLane guesser("127.0.0.77", "bob");
  int checked = 0;
  for (int step = 0; step < 200 && checked < 12; ++step) {
    guesser.Act(server_->LocalPort(), kvui::ClockNowMs());
    PumpUntil([&] { return guesser.Read(kvui::ClockNowMs(), &checked) > 0; }, 50);
    kvui::AdvanceClock(100);
  }
  ASSERT_EQ(checked, 12);
  auto own = [&] {
    int lines = 0;
    for (const auto& line : Refusals())
      lines += line.find("refused") != std::string::npos && line.find("(from 127.0.0.77)") != std::string::npos;
    return lines;
  };
  EXPECT_EQ(own(), static_cast<int>(TRefusalLog::kPerAddress)) << "the first few of the address, forged ones or not";

  kvui::AdvanceClock(TRefusalLog::kPeriodMs);
  ASSERT_TRUE(PumpUntil([&] {
    const auto lines = Refusals();
    return !lines.empty() && lines.back().find("more refusals") != std::string::npos;
  }, 5000));
  const std::string summary = Refusals().back();
  std::smatch named;
  ASSERT_TRUE(std::regex_search(summary, named, std::regex("after a password check, ([0-9]+) from 127\\.0\\.0\\.77;")))
      << summary;
  EXPECT_EQ(own() + std::stoi(named[1]), checked) << summary;
  EXPECT_NE(summary.find("the others from 11 addresses, the most (195) from 127.70.9.9"), std::string::npos) << summary;
}

// The loop's queues, driven pass by pass: the passes are the measure, not
// the clock. Users logged in from client terminals of their own addresses
// (127.0.0.x), which became their usual addresses; raw datagrams from those
// and from others, each INVITE answered once (a challenge). Each batch of at
// most kBatch is left to the server's socket to read before the next, so
// that the kernel drops none (its buffer holds some 150 of them, however
// long the socket's thread waits for a core) and a pass finds all of it; the
// answers of a pass are read before the next.
class LoopTurns : public RefusedLogins {
 protected:
  using Numbers = std::vector<std::vector<int>>;

  void SetUp() override {
    RefusedLogins::SetUp();
    notify_.passwords["mallory"] = "mallory-pw";
  }
  // `user` logs in with her password from a client terminal at `address`:
  // it becomes one of her usual addresses. Done once the server took the
  // ACK, so that nothing of the login waits for a pass.
  void LogIn(const std::string& user, const std::string& address) {
    ClientNotify& notify = notifies_.emplace_back();
    const int before = notify_.Count(kEventConfirmed);
    Invite(Client(user, address, &notify), notify_.passwords[user].c_str());
    ASSERT_TRUE(PumpUntil([&] { return notify.Count(kEventConfirmed) == 1 && notify_.Count(kEventConfirmed) > before; }))
        << user << " from " << address;
  }
  // Waits until the server's socket has read every datagram sent to it.
  bool AllRead() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (UnreadBytes(server_->LocalPort()) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  static constexpr int kBatch = 50;
  // `count` INVITEs without credentials from `source`, read by the server.
  void Flood(Datagrams& source, int count) {
    for (int sent = 0; sent < count; sent += kBatch) {
      for (int i = sent; i < count && i < sent + kBatch; ++i) source.Invite(server_->LocalPort(), "mallory");
      ASSERT_TRUE(AllRead()) << "the server's socket never read the flood";
    }
  }
  // The number of the INVITE an answer answers.
  static int Number(const std::string& answer) { return std::atoi(Between(answer, "\r\nCall-ID: flood", "@").c_str()); }
  // A pass, and the answers to `peers` that came: by peer, the numbers of
  // the INVITEs answered. A pass serves kPass datagrams while that many
  // wait, each answered once: with `answers`, those of this pass are read
  // (they reach their sockets a moment after it sent them).
  static constexpr size_t kPass = 32;
  Numbers Pass(const std::vector<Datagrams*>& peers, size_t answers = kPass) {
    server_->RunLoopPass();
    Numbers numbers(peers.size());
    size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      for (size_t i = 0; i < peers.size(); ++i)
        for (std::string answer; !(answer = peers[i]->Take()).empty(); ++got) numbers[i].push_back(Number(answer));
      if (got >= answers || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (answers != 0) EXPECT_EQ(got, answers) << "answers to one pass";
    return numbers;
  }
  // Passes until nothing of the peers waits: each sends one more INVITE,
  // answered after everything it sent before.
  void Drain(const std::vector<Datagrams*>& peers) {
    std::vector<int> last;
    for (Datagrams* peer : peers) last.push_back(peer->Invite(server_->LocalPort(), "mallory"));
    ASSERT_TRUE(AllRead());
    std::vector<bool> done(peers.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::find(done.begin(), done.end(), false) != done.end()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "what the peers sent was never all answered";
      const Numbers numbers = Pass(peers, 0);
      for (size_t i = 0; i < peers.size(); ++i)
        if (std::find(numbers[i].begin(), numbers[i].end(), last[i]) != numbers[i].end()) done[i] = true;
    }
  }

  // The client terminals' notifies, which outlive them.
  struct ClientNotify final : RecordingNotify {};
  std::deque<ClientNotify> notifies_;
};

// One address floods INVITEs faster than the loop serves them: a backlog
// of a thousand, then 64 more before each pass of 32. bob's login comes
// from his usual address and carol's from an address nobody logged in
// from, amid the flood, which goes on. Each is answered within 8 passes
// after the server read it, whether the flood comes from mallory's usual
// address (a user's, as an account holder or a forger of her source sends
// it) or from an address nobody used.
TEST_F(LoopTurns, LoginsFromANewAndAUsualAddressAreAnsweredWithinAFewPassesOfAFloodFromEither) {
  LogIn("mallory", "127.0.0.5");
  LogIn("bob", "127.0.0.6");
  const struct {
    const char* name;  // also the figures' names in the test's record
    const char* address;
  } floods[] = {{"FloodFromMallorysUsualAddress", "127.0.0.5"}, {"FloodFromAnAddressNobodyUsed", "127.0.0.9"}};
  constexpr int kPerPass = 64;
  constexpr int kMostPasses = 8;
  Datagrams bob("127.0.0.6"), carol("127.0.0.8");
  for (const auto& source : floods) {
    SCOPED_TRACE(source.name);
    Datagrams flood(source.address);
    const std::vector<Datagrams*> peers{&flood, &bob, &carol};
    Flood(flood, 1000);
    Pass(peers);
    Flood(flood, kPerPass / 2);
    bob.Invite(server_->LocalPort(), "bob");
    carol.Invite(server_->LocalPort(), "carol");
    Flood(flood, kPerPass / 2);
    int bobsPasses = 0, carolsPasses = 0;
    for (int pass = 1; pass <= 40 && (bobsPasses == 0 || carolsPasses == 0); ++pass) {
      const Numbers answered = Pass(peers);
      if (bobsPasses == 0 && !answered[1].empty()) bobsPasses = pass;
      if (carolsPasses == 0 && !answered[2].empty()) carolsPasses = pass;
      Flood(flood, kPerPass);
    }
    RecordProperty(std::string(source.name) + "BobsPasses", bobsPasses);
    RecordProperty(std::string(source.name) + "CarolsPasses", carolsPasses);
    EXPECT_TRUE(bobsPasses != 0 && bobsPasses <= kMostPasses)
        << "bob's login from his usual address answered in pass " << bobsPasses << " (0: never)";
    EXPECT_TRUE(carolsPasses != 0 && carolsPasses <= kMostPasses)
        << "carol's login from a new address answered in pass " << carolsPasses << " (0: never)";
    Drain(peers);
  }
}

// A hundred addresses nobody logged in from (127.0.3.x, as a forger of
// sources sends from) send ten INVITEs each before every pass: the queue
// of those not from a user's address overflows at each. carol's one login
// from a new address comes amid them. What is pushed out is of the
// addresses that hold the most, never hers, and she is answered in her
// turn after each of the hundred (32 a pass: about four passes).
TEST_F(LoopTurns, ALoginFromANewAddressIsAnsweredInItsTurnWhileAHundredAddressesOverfillTheQueue) {
  std::vector<std::unique_ptr<Datagrams>> sources;
  for (int i = 1; i <= 100; ++i) sources.push_back(std::make_unique<Datagrams>("127.0.3." + std::to_string(i)));
  Datagrams carol("127.0.0.8");
  std::vector<Datagrams*> peers{&carol};
  for (auto& source : sources) peers.push_back(source.get());
  auto round = [&] {
    for (int each = 0; each < 10; ++each) {
      for (size_t i = 0; i < sources.size(); ++i) {
        sources[i]->Invite(server_->LocalPort(), "nobody");
        if ((i + 1) % kBatch == 0) ASSERT_TRUE(AllRead()) << "the server's socket never read the flood";
      }
    }
  };
  round();
  Pass(peers);
  carol.Invite(server_->LocalPort(), "carol");
  round();
  int passes = 0;
  for (int pass = 1; pass <= 12 && passes == 0; ++pass) {
    if (!Pass(peers)[0].empty()) passes = pass;
    round();
  }
  RecordProperty("CarolsPasses", passes);
  EXPECT_TRUE(passes != 0 && passes <= 8) << "carol's login answered in pass " << passes << " (0: never)";
}

// The share of a pass that datagrams from an address get while alice sends
// as many from her usual address. Two users' addresses take turns, half
// each; mallory removed, the address only she logged in from is nobody's:
// its datagrams go in the others' share, one in four. The address bob
// logged in from as well stays a user's.
TEST_F(LoopTurns, ARemovedUsersAddressesNoLongerCountAsAUsersUnlessAnotherUserLoggedInThere) {
  LogIn("alice", "127.0.0.1");
  LogIn("mallory", "127.0.0.5");
  LogIn("mallory", "127.0.0.6");
  LogIn("bob", "127.0.0.6");
  Datagrams alice("127.0.0.1");
  std::map<std::string, std::unique_ptr<Datagrams>> others;
  auto served = [&](const std::string& address) {
    auto& other = others[address];
    if (!other) other = std::make_unique<Datagrams>(address);
    for (int i = 0; i < 64; ++i) {
      alice.Invite(server_->LocalPort(), "alice");
      other->Invite(server_->LocalPort(), "mallory");
      if ((i + 1) % (kBatch / 2) == 0) EXPECT_TRUE(AllRead());
    }
    EXPECT_TRUE(AllRead());
    const size_t share = Pass({&alice, other.get()})[1].size();
    Drain({&alice, other.get()});
    return share;
  };
  EXPECT_EQ(served("127.0.0.5"), kPass / 2) << "mallory's address and alice's take turns";
  server_->ForgetUser("mallory");
  EXPECT_EQ(served("127.0.0.5"), kPass / 4) << "the address only mallory logged in from is a user's still";
  EXPECT_EQ(served("127.0.0.6"), kPass / 2) << "the address bob logged in from too is no longer a user's";
}

// A flood faster than the loop: 5,000 INVITEs from one address, 500 read
// by the server's socket before each pass (a pass serves 32). What waits
// for the loop stays within its bound (kMaxQueuedDatagrams): once the
// flood stopped, the passes answer no more than that, none of those it
// pushed out (the oldest), and the newest. The last few datagrams the
// socket read may still be on their way to the loop when a pass begins
// (its later turns take them): a pass's worth is allowed for them.
TEST_F(LoopTurns, AFloodFasterThanTheLoopLeavesAtMostTheBoundWaitingAndItsNewestIsAnswered) {
  Datagrams flood("127.0.0.9");
  constexpr int kFlood = 5000, kRound = 500;
  for (int sent = 0; sent < kFlood; sent += kRound) {
    if (sent > 0) Pass({&flood});
    Flood(flood, kRound);
  }
  std::set<int> answered;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!answered.contains(kFlood) && std::chrono::steady_clock::now() < deadline) {
    const Numbers numbers = Pass({&flood}, 0);
    answered.insert(numbers[0].begin(), numbers[0].end());
  }
  RecordProperty("AnsweredAfterTheFlood", static_cast<int>(answered.size()));
  EXPECT_TRUE(answered.contains(kFlood)) << "the newest INVITE was not answered";
  EXPECT_LE(answered.size(), kMaxQueuedDatagrams + kPass) << "INVITEs answered after the flood stopped";
  ASSERT_FALSE(answered.empty());
  EXPECT_GT(*answered.begin(), kFlood - static_cast<int>(kMaxQueuedDatagrams + kPass))
      << "an INVITE older than the newest " << kMaxQueuedDatagrams << " was kept";
}

}  // namespace
}  // namespace TSIP::testing
