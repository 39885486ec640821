// Peers that do not play by the rules, on loopback, against our terminals:
// the Python peer of tools/sip-peer with its crafted steps, and raw
// datagrams where a test needs the terminal's virtual clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/objcore/heap_in_use.h"
#include "transport/message/md5.h"
#include "transport/terminal/terminal_impl.h"
#include "transport/terminal/tests/terminal_pair.h"
#include "transport/tests/python_peer_run.h"

namespace TSIP::testing {
namespace {

// The Python peer against a terminal's port, as alice with her password.
class PythonPeer : public PythonPeerRun {
 public:
  PythonPeer(uint16_t port, std::vector<std::string> steps)
      : PythonPeerRun({port, "alice", "secret", "", std::move(steps)}) {}
  int Wait() {
    while (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Status();
  }
};

ISIPTerminal* MakeServer(bool loopThread, std::map<std::string, std::string> options = {}) {
  TSIPTerminalCreation creation;
  creation.localUri = "sip:job@127.0.0.1:0";
  creation.bindAddress = "127.0.0.1";
  creation.loopThread = loopThread;
  creation.options = std::move(options);
  return CreateSIPTerminal(creation);
}

// Detaches the notify and waits out a pass still delivering to it, as the
// connection does, before the last release.
void Finish(ISIPTerminal* terminal) {
  terminal->ClearNotify();
  terminal->GetCounts(nullptr, nullptr);
  terminal->Release();
}

TEST(HostilePeer, AFloodOfEarlyDialogsLeavesRoomForAnHonestLoginFromAnotherAddress) {
  ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing: the outside peer cannot judge";
  RecordingNotify notify;
  notify.passwords["alice"] = "secret";
  ISIPTerminal* server = MakeServer(true);
  ASSERT_TRUE(server);
  server->SetNotify(&notify);
  // Two addresses open 400 dialogs and keep them busy, more than the table
  // of early dialogs holds; then alice logs in from a third.
  PythonPeer peer(server->LocalPort(),
                  {"flood-invites 400 127.0.0.1 127.0.0.3", "ping-early", "login-from 127.0.0.2 1"});
  ASSERT_TRUE(peer.Started());
  EXPECT_EQ(peer.Wait(), 0) << peer.Report();
  EXPECT_NE(peer.Report().find("invites 400 challenged 400\n"), std::string::npos)
      << "each new INVITE is answered: the oldest early dialog gives way\n" << peer.Report();
  EXPECT_NE(peer.Report().find("logged in from 127.0.0.2\n"), std::string::npos) << peer.Report();
  int dialogs = 0;
  server->GetCounts(&dialogs, nullptr);
  EXPECT_LE(dialogs, static_cast<int>(TSIPTerminal::kMaxEarlyDialogs) + 1 + 32);
  Finish(server);
}

// A steady flood of INVITEs keeps the table of early dialogs full, so that
// each new one pushes out the oldest. Clients on a slow network answer
// their challenge late: on a real network a flood of 3,000 a second pushes
// out some 300 early dialogs in a client's round trip of 100 ms; here the
// clients wait as long as the flood takes to push out one and a half times
// the table, so that the figure does not depend on how fast this build
// handles a flood. They must get in, whether the flood comes from four
// addresses or from a thousand (as a peer forging its source address sends
// it: no address then holds more early dialogs than an honest client does).
// The rate is KV_FLOOD_INVITE_RATE a second (300 unless set, which a
// sanitized server keeps up with on two loaded cores: there it handled 430
// to 500 a second). The flood goes on until the clients are
// done, however long a busy machine makes them take; stopped then, the
// flooder says how many it sent. Two preconditions the test states, which
// a loaded machine decides, not the server's rules: the flood reached 90 %
// of its rate (the flooder sends without waiting for the server), and the
// server kept up with it while the clients logged in, pushing out early
// dialogs at 90 % of the rate the flood reached. A server that falls behind
// a flood from a thousand sources serves the clients' one address a turn
// among theirs, as it should a flood, and drops what that address holds
// beyond its share first: that is not this test's case. A run that missed
// either judged nothing, and the test says so as a skip, not as the
// server's failure.
TEST(HostilePeer, ClientsAnsweringTheirChallengeLateGetInDuringAnInviteFlood) {
  ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing: the outside peer cannot judge";
  const char* rateText = std::getenv("KV_FLOOD_INVITE_RATE");
  const std::string rate = rateText != nullptr ? rateText : "300";
  const double asked = std::stod(rate);
  const struct {
    const char* name;  // also the figure's name in the test's record
    const char* sources;
  } floods[] = {
      {"LateLoginsInFloodFromFourAddresses", "127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6"},
      {"LateLoginsInFloodFromAThousandSources", "sources:1000"},
  };
  constexpr int kLogins = 10;
  const auto early = static_cast<int>(TSIPTerminal::kMaxEarlyDialogs);
  std::string unjudged;  // the runs whose preconditions did not hold
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.name);
    RecordingNotify notify;
    notify.passwords["alice"] = "secret";
    std::unique_ptr<ISIPTerminal, void (*)(ISIPTerminal*)> server(MakeServer(true), Finish);
    ASSERT_TRUE(server);
    server->SetNotify(&notify);
    PythonPeer flooder(server->LocalPort(), {"flood-steady " + rate + " " + flood.sources});
    ASSERT_TRUE(flooder.Started());
    // The table fills as fast as the server takes the flood in, however
    // busy the machine: waited for while it goes on filling, given up only
    // when the server took none of the flood for 10 s.
    int dialogs = 0;
    int filled = 0;
    auto lastGrew = std::chrono::steady_clock::now();
    while (dialogs < early) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      server->GetCounts(&dialogs, nullptr);
      if (dialogs != filled) {
        filled = dialogs;
        lastGrew = std::chrono::steady_clock::now();
      }
      ASSERT_LT(std::chrono::steady_clock::now() - lastGrew, std::chrono::seconds(10))
          << "the flood never filled the table: the server took none of it for 10 s, " << dialogs << " of " << early
          << " early dialogs held";
    }
    // How long the flood takes to push out as many early dialogs as the
    // table holds. The clients answer their challenge one and a half times
    // as late, at most 10 s: a server that needs longer handled too little
    // of the flood to judge.
    constexpr auto kLongestTurnover = std::chrono::milliseconds(10000 * 2 / 3);
    const int endedBefore = notify.Count(kEventEnded);
    const auto full = std::chrono::steady_clock::now();
    const auto pushedOut = [&] { return notify.Count(kEventEnded) - endedBefore; };
    while (pushedOut() < early && std::chrono::steady_clock::now() - full <= kLongestTurnover)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto turnover =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - full).count();
    ASSERT_GE(pushedOut(), early) << "the server handled too little of the flood to judge: it pushed out "
                                  << pushedOut() << " of the table's " << early << " early dialogs in " << turnover
                                  << " ms";
    const long long delay = std::max<long long>(100, turnover * 3 / 2);
    ASSERT_LE(delay, 10000) << "the server handled too little of the flood to judge";
    const int endedBeforeClients = notify.Count(kEventEnded);
    const auto clientsStarted = std::chrono::steady_clock::now();
    PythonPeer clients(server->LocalPort(), {"late-logins " + std::to_string(kLogins) + " " + std::to_string(delay)});
    ASSERT_TRUE(clients.Started());
    const int clientsExit = clients.Wait();
    const double kept = (notify.Count(kEventEnded) - endedBeforeClients) /
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - clientsStarted).count();
    ASSERT_TRUE(flooder.Running()) << "the flood ended before the clients were done\n" << flooder.Report();
    EXPECT_EQ(flooder.Stop(), 0) << flooder.Report();
    std::smatch flooded;
    const std::string floodReport = flooder.Report();
    ASSERT_TRUE(std::regex_search(floodReport, flooded, std::regex("steady flood sent ([0-9]+) in ([0-9.]+) s")))
        << floodReport;
    const double reached = std::stod(flooded[1].str()) / std::stod(flooded[2].str());
    RecordProperty(std::string(flood.name) + "FloodRate", static_cast<int>(reached));
    RecordProperty(std::string(flood.name) + "PushedOutRate", static_cast<int>(kept));
    if (reached < asked * 0.9 || kept < reached * 0.9) {
      unjudged += std::string("\n") + flood.name + ": while the clients logged in, the flood reached " +
                  std::to_string(static_cast<int>(reached)) + " INVITEs a second of the " + rate +
                  " asked, and the server pushed out " + std::to_string(static_cast<int>(kept)) +
                  " early dialogs a second";
      continue;
    }
    EXPECT_EQ(clientsExit, 0) << clients.Report();
    std::smatch in;
    const std::string report = clients.Report();
    ASSERT_TRUE(std::regex_search(report, in, std::regex("late-logins [0-9]+ in ([0-9]+)"))) << report;
    const int gotIn = std::stoi(in[1].str());
    RecordProperty(flood.name, gotIn);
    RecordProperty(std::string(flood.name) + "DelayMs", static_cast<int>(delay));
    EXPECT_GE(gotIn * 10, kLogins * 9) << "credentials " << delay << " ms after the challenge\n" << report;
  }
  if (!unjudged.empty())
    GTEST_SKIP() << "not judged: the flood's rate and the server's keeping up with it are this test's "
                    "preconditions, and the machine did not meet them"
                 << unjudged;
}

// The server's heap may grow 16 MB for 100,000 MESSAGEs; a run's bound
// scales with its count (KV_FLOOD_MESSAGES, 10,000 unless set, so that the
// sanitized run takes seconds; a terminal that kept a transaction for each
// would hold some 15 MB after them).
TEST(HostilePeer, MessagesOfAPeerThatHasNotLoggedInAreAnsweredAndKeepNothing) {
  ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing: the outside peer cannot judge";
  const char* count_text = std::getenv("KV_FLOOD_MESSAGES");
  const size_t count = count_text != nullptr ? std::strtoul(count_text, nullptr, 10) : 10000;
  const size_t bound = size_t{16} * 1024 * 1024 * count / 100000;
  // The clock stands still: whatever the terminal keeps for a while, it
  // still holds when the flood is over.
  kvui::SetClock(std::make_shared<kvui::VirtualClock>(1000000, false));
  RecordingNotify notify;
  notify.passwords["alice"] = "secret";
  ISIPTerminal* server = MakeServer(false);
  ASSERT_TRUE(server);
  server->SetNotify(&notify);
  server->RunLoopPass();
  const size_t before = kv::HeapInUse();
  {
    PythonPeer peer(server->LocalPort(), {"invite", "flood-messages " + std::to_string(count)});
    ASSERT_TRUE(peer.Started());
    while (peer.Running()) server->RunLoopPass();
    const size_t after = kv::HeapInUse();
    const size_t growth = after > before ? after - before : 0;
    RecordProperty("HeapGrowthBytes", std::to_string(growth));
    EXPECT_EQ(peer.Status(), 0) << peer.Report();
    EXPECT_LT(growth, bound) << count << " MESSAGEs before a login";
    std::smatch answered;
    const std::string report = peer.Report();
    ASSERT_TRUE(std::regex_search(report, answered, std::regex("answered 481:([0-9]+)"))) << report;
    EXPECT_GE(std::stoul(answered[1].str()), count * 9 / 10) << report;
  }
  EXPECT_EQ(notify.Count(kEventMessage), 0);
  Finish(server);
  kvui::SetClock(nullptr);
}

TEST(HostilePeer, ANameOrCommentInAFileOfferCannotMakeUpElements) {
  ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing: the outside peer cannot judge";
  RecordingNotify notify;
  notify.passwords["alice"] = "secret";
  ISIPTerminal* server = MakeServer(true, {{"FilePort", "0"}});
  ASSERT_TRUE(server);
  server->SetNotify(&notify);
  const auto folder = std::filesystem::temp_directory_path() / ("kv-offer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "plan<b>.txt").string();
  std::ofstream(path) << "12345";

  PythonPeer peer(server->LocalPort(), {"login", "await-notify 20"});
  ASSERT_TRUE(peer.Started());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (notify.Count(kEventConfirmed) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(notify.Count(kEventConfirmed), 1);
  ISIPFileTransfer* transfer = notify.Last(kEventConfirmed)->dialog->SendFile(
      "{6B29FC40-CA47-1067-B31D-00DD010662DA}", path.c_str(), "c</comments><port>1</port>", 1);
  ASSERT_TRUE(transfer);
  EXPECT_EQ(peer.Wait(), 0) << peer.Report();
  const std::string report = peer.Report();
  EXPECT_NE(report.find("filename=plan_b>.txt size=5 comments=c_/comments>_port>1_/port> port=" +
                        std::to_string(server->FilePort()) + "\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("port=1 "), std::string::npos) << "a port made up by the comment\n" << report;
  transfer->Release();
  Finish(server);
  std::filesystem::remove_all(folder);
}

// Raw datagrams for the tests on the virtual clock.
class RawPeer {
 public:
  RawPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
  }
  ~RawPeer() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  void Send(uint16_t to, const std::string& text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(to);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // A datagram waiting, or empty.
  std::string Take() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // A request of the peer's dialog (Call-ID, own tag and, once known, the
  // terminal's tag).
  std::string Request(const std::string& method, uint16_t to, int cseq, const std::string& toTag = "") {
    return method + " sip:job@127.0.0.1:" + std::to_string(to) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port_) + ";branch=z9hG4bKraw" + std::to_string(cseq) +
           "\r\nFrom: <sip:alice@127.0.0.1:" + std::to_string(port_) + ">;tag=raw1\r\n" +
           "To: <sip:job@127.0.0.1:" + std::to_string(to) + ">" + (toTag.empty() ? "" : ";tag=" + toTag) +
           "\r\nCall-ID: raw-call@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method +
           "\r\nContent-Length: 0\r\n\r\n";
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

std::string ResponderTag(const std::string& response) {
  std::smatch tag;
  return std::regex_search(response, tag, std::regex("\r\nFrom: [^\r\n]*;tag=([^;\r\n]+)")) ? tag[1].str() : "";
}

// A request of a dialog named by its Call-ID, From user and tag, sent from
// port `from` to the terminal's port `to`; with the terminal's tag and
// credentials once it answered.
struct RawDialog {
  std::string callId, user, tag;
  std::string Request(const std::string& method, uint16_t from, uint16_t to, int cseq, const std::string& toTag = "",
                      const std::string& credentials = "") const {
    return method + " sip:job@127.0.0.1:" + std::to_string(to) + " SIP/2.0\r\n" +
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(from) + ";branch=z9hG4bK" + tag + std::to_string(cseq) +
           "\r\nFrom: <sip:" + user + "@127.0.0.1:" + std::to_string(from) + ">;tag=" + tag + "\r\n" +
           "To: <sip:job@127.0.0.1:" + std::to_string(to) + ">" + (toTag.empty() ? "" : ";tag=" + toTag) +
           "\r\nCall-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + credentials +
           "Content-Length: 0\r\n\r\n";
  }
};

std::string NonceOf(const std::string& challenge) {
  std::smatch nonce;
  return std::regex_search(challenge, nonce, std::regex("nonce=\"([^\"]*)\"")) ? nonce[1].str() : "";
}

std::string Credentials(const std::string& user, const std::string& password, const std::string& nonce) {
  return "Authorization: Digest username=\"" + user + "\", realm=\"Korvel Tools\", nonce=\"" + nonce +
         "\", response=\"" + DigestOf(password.c_str(), nonce.c_str()).c_str() + "\", algorithm=MD5\r\n";
}

TEST_F(TerminalPair, AnEarlyDialogEndsThirtySecondsAfterItsCreationWhateverItsPeerSends) {
  RawPeer peer;
  const uint16_t port = server_->LocalPort();
  peer.Send(port, peer.Request("INVITE", port, 1));
  std::string challenge;
  ASSERT_TRUE(PumpUntil([&] { return !(challenge = peer.Take()).empty(); }));
  ASSERT_EQ(challenge.rfind("SIP/2.0 401", 0), 0u) << challenge;
  const std::string tag = ResponderTag(challenge);
  // PINGs every ten seconds, the last one a second before the limit: none
  // of them buys the dialog more time.
  int cseq = 1;
  for (uint64_t wait : {10000, 10000, 9000}) {
    Advance(wait);
    peer.Send(port, peer.Request("PING", port, ++cseq, tag));
    std::string answer;
    ASSERT_TRUE(PumpUntil([&] { return !(answer = peer.Take()).empty(); }));
    EXPECT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer;
  }
  EXPECT_EQ(serverNotify_.Count(kEventEnded), 0);
  Advance(1001);  // 30001 ms after the INVITE
  ASSERT_EQ(serverNotify_.Count(kEventEnded), 1);
  EXPECT_EQ(serverNotify_.Last(kEventEnded)->extra, kEndSilence);
}

// Challenged dialogs pushed out by newer INVITEs before their answers came
// back: the answer to each challenge logs in the dialog it was made for,
// and only that one, within an early dialog's life.
TEST_F(TerminalPair, AChallengeOutlivesItsPushedOutDialogForThatDialogAlone) {
  RawPeer peer, elsewhere;
  const uint16_t port = server_->LocalPort();
  const struct {
    const char* name;
    RawDialog dialog;
    const char* expected;
  } cases[] = {
      {"its own dialog", {"late-1@127.0.0.1", "alice", "t1"}, "200"},
      {"another Call-ID", {"late-2@127.0.0.1", "alice", "t2"}, "401"},
      {"another From tag", {"late-3@127.0.0.1", "alice", "t3"}, "401"},
      {"another user", {"late-4@127.0.0.1", "alice", "t4"}, "401"},
      {"another source port", {"late-5@127.0.0.1", "alice", "t5"}, "401"},
      {"a changed nonce", {"late-6@127.0.0.1", "alice", "t6"}, "401"},
  };
  std::vector<std::string> tags, nonces;
  for (const auto& c : cases) {
    peer.Send(port, c.dialog.Request("INVITE", peer.Port(), port, 1));
    std::string challenge;
    ASSERT_TRUE(PumpUntil([&] { return !(challenge = peer.Take()).empty(); }));
    ASSERT_EQ(challenge.rfind("SIP/2.0 401", 0), 0u) << challenge;
    tags.push_back(ResponderTag(challenge));
    nonces.push_back(NonceOf(challenge));
  }
  // As many newer INVITEs from the same address as it may hold early
  // dialogs push out every challenged one.
  RawPeer flood;
  for (size_t i = 0; i < TSIPTerminal::kMaxEarlyDialogsPerAddress; ++i)
    flood.Send(port, RawDialog{"flood-" + std::to_string(i), "alice", "f" + std::to_string(i)}.Request(
                         "INVITE", flood.Port(), port, 1));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventEnded) >= static_cast<int>(std::size(cases)); }));

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    RawDialog answer = c.dialog;
    RawPeer* from = &peer;
    std::string nonce = nonces[i];
    const std::string name = c.name;
    if (name == "another Call-ID") answer.callId = "other@127.0.0.1";
    if (name == "another From tag") answer.tag = "other";
    if (name == "another user") answer.user = "bob";
    if (name == "another source port") from = &elsewhere;
    if (name == "a changed nonce") nonce.back() = nonce.back() == '0' ? '1' : '0';
    from->Send(port,
               answer.Request("INVITE", from->Port(), port, 2, tags[i], Credentials(answer.user, "secret", nonce)));
    std::string response;
    ASSERT_TRUE(PumpUntil([&] { return !(response = from->Take()).empty(); }));
    EXPECT_EQ(response.substr(0, 11), std::string("SIP/2.0 ") + c.expected) << response;
  }
  // The one let in is a login like any other: its ACK confirms it.
  peer.Send(port, cases[0].dialog.Request("ACK", peer.Port(), port, 3, tags[0]));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) == 1; }));

  // An early dialog's life after its challenge, the answer is too late.
  const RawDialog last{"late-7@127.0.0.1", "alice", "t7"};
  peer.Send(port, last.Request("INVITE", peer.Port(), port, 1));
  std::string challenge;
  ASSERT_TRUE(PumpUntil([&] { return !(challenge = peer.Take()).empty(); }));
  Advance(TSIPTerminal::kEarlyDialogLifeMs + 1);
  peer.Send(port, last.Request("INVITE", peer.Port(), port, 2, ResponderTag(challenge),
                               Credentials("alice", "secret", NonceOf(challenge))));
  std::string response;
  ASSERT_TRUE(PumpUntil([&] { return !(response = peer.Take()).empty(); }));
  EXPECT_EQ(response.substr(0, 11), "SIP/2.0 401") << response;
}

TEST_F(TerminalPair, AClientHearsOnlyTheServerItLoggedInTo) {
  ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing: the outside peer cannot judge";
  ASSERT_TRUE(Login());
  // A stranger who learnt the dialog's tags sends a MESSAGE from his own
  // address, as if it came from the server.
  PythonPeer peer(server_->LocalPort(), {"forge-message " + std::to_string(client_->LocalPort()) + " " +
                                             dialog_->GetLocalTag() + " " + dialog_->GetRemoteTag() +
                                             " pay mallory"});
  ASSERT_TRUE(peer.Started());
  ASSERT_TRUE(PumpUntil([&] { return !peer.Running(); }));
  EXPECT_EQ(peer.Status(), 0) << peer.Report();
  EXPECT_EQ(peer.Report(), "forged unanswered\n");
  EXPECT_EQ(clientNotify_.Count(kEventMessage), 0);

  // Nor does anybody log in to a client: an INVITE starts no dialog there.
  RawPeer stranger;
  stranger.Send(client_->LocalPort(), stranger.Request("INVITE", client_->LocalPort(), 1));
  Settle();
  EXPECT_EQ(stranger.Take(), "");
  int dialogs = 0;
  client_->GetCounts(&dialogs, nullptr);
  EXPECT_EQ(dialogs, 1);
}

// A peer logs in with a From whose display name is as long as a datagram
// allows, then sends PINGs as fast as they are answered, each with that
// From; a NOTIFY of the server's to it, that From as its To, would be
// longer than any datagram the server writes, and never goes. While the
// clock stands still (nothing is forgotten in its time), the server keeps
// the answers of no more than kAnsweredBytesPerDialog of its PINGs, and its
// heap grows by a few megabytes.
TEST_F(TerminalPair, APeerAnsweredAsFastAsItSendsMakesTheServerHoldAFewMegabytesAtMost) {
  RawPeer peer;
  const uint16_t port = server_->LocalPort();
  const RawDialog dialog{"long-from@127.0.0.1", "alice", "lf1"};
  const std::string name(3500, 'm');
  auto longFrom = [&name](std::string request) {
    return request.replace(request.find("From: <"), 7, "From: \"" + name + "\" <");
  };
  peer.Send(port, longFrom(dialog.Request("INVITE", peer.Port(), port, 1)));
  std::string challenge;
  ASSERT_TRUE(PumpUntil([&] { return !(challenge = peer.Take()).empty(); }));
  const std::string tag = ResponderTag(challenge);
  peer.Send(port, longFrom(dialog.Request("INVITE", peer.Port(), port, 2, tag,
                                          Credentials("alice", "secret", NonceOf(challenge)))));
  std::string accepted;
  ASSERT_TRUE(PumpUntil([&] { return !(accepted = peer.Take()).empty(); }));
  ASSERT_EQ(accepted.rfind("SIP/2.0 200", 0), 0u) << accepted.substr(0, 80);
  peer.Send(port, longFrom(dialog.Request("ACK", peer.Port(), port, 3, tag)));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) == 1; }));
  ISIPDialog* held = serverNotify_.Last(kEventConfirmed)->dialog;

  const size_t before = kv::HeapInUse();
  const int rounds = 1000;
  for (int cseq = 4; cseq < 4 + rounds; ++cseq) {
    const std::string ping = longFrom(dialog.Request("PING", peer.Port(), port, cseq, tag));
    ASSERT_LT(ping.size(), 4096u);
    peer.Send(port, ping);
    std::string answer;
    ASSERT_TRUE(PumpUntil([&] { return !(answer = peer.Take()).empty(); }));
    ASSERT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << "PING " << cseq;
    ASSERT_EQ(held->SendNotify("<x/>"), 0) << "a NOTIFY longer than a datagram of ours went, round " << cseq;
  }
  EXPECT_EQ(peer.Take(), "") << "a NOTIFY longer than a datagram of ours went";
  Settle();
  int transactions = 0;
  server_->GetCounts(nullptr, &transactions);
  const size_t growth = kv::HeapInUse() > before ? kv::HeapInUse() - before : 0;
  RecordProperty("HeapGrowthBytes", std::to_string(growth));
  EXPECT_LE(static_cast<size_t>(transactions), TSIPTerminal::kAnsweredBytesPerDialog / name.size() + rounds + 8)
      << rounds << " PINGs answered";
  EXPECT_LT(growth, size_t{4} * TSIPTerminal::kAnsweredBytesPerDialog) << rounds << " PINGs answered";
}

// A logged-in user's chat as a peer sends it, each MESSAGE a datagram of
// his dialog, on the virtual clock: the server takes a burst at once, then
// as many a second as its pace lets through. Each beyond is answered 503
// with no transaction kept, goes no further, and a burst of them is logged
// once.
TEST_F(TerminalPair, ChatBeyondItsPaceIsAnswered503AndGoesNoFurther) {
  RawPeer peer;
  const uint16_t port = server_->LocalPort();
  const RawDialog alice{"chat@127.0.0.1", "alice", "c1"};
  peer.Send(port, alice.Request("INVITE", peer.Port(), port, 1));
  std::string challenge;
  ASSERT_TRUE(PumpUntil([&] { return !(challenge = peer.Take()).empty(); }));
  const std::string tag = ResponderTag(challenge);
  peer.Send(port, alice.Request("INVITE", peer.Port(), port, 2, tag, Credentials("alice", "secret", NonceOf(challenge))));
  std::string welcome;
  ASSERT_TRUE(PumpUntil([&] { return !(welcome = peer.Take()).empty(); }));
  ASSERT_EQ(welcome.substr(0, 11), "SIP/2.0 200") << welcome;
  peer.Send(port, alice.Request("ACK", peer.Port(), port, 3, tag));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) == 1; }));

  // `count` MESSAGEs, 32 unanswered at a time as a client with many queued
  // sends them: how many were answered with each code.
  int cseq = 3;
  const auto chat = [&](int count) {
    std::map<std::string, int> codes;
    for (int sent = 0; sent < count;) {
      const int batch = std::min(count - sent, 32);
      for (int i = 0; i < batch; ++i) {
        std::string message = alice.Request("MESSAGE", peer.Port(), port, ++cseq, tag);
        const std::string text = "note " + std::to_string(cseq);
        message.replace(message.find("Content-Length: 0"), std::string::npos,
                        "Content-Type: text/ascii\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        peer.Send(port, message);
      }
      int answered = 0;
      EXPECT_TRUE(PumpUntil([&] {
        for (std::string answer; !(answer = peer.Take()).empty();) {
          if (answer.rfind("SIP/2.0 ", 0) != 0 || answer.find(" MESSAGE\r\n") == std::string::npos) continue;
          ++codes[answer.substr(8, 3)];
          ++answered;
        }
        return answered == batch;
      })) << answered << " of " << batch << " answered";
      sent += batch;
    }
    return codes;
  };
  const auto refusalsLogged = [&] {
    std::lock_guard lock(serverNotify_.mutex);
    return std::count_if(serverNotify_.events.begin(), serverNotify_.events.end(), [](const Event& e) {
      return e.code == kEventLog && e.extra == kLogRefusal &&
             e.text.find("Chat messages of user 'alice' refused (503)") != std::string::npos;
    });
  };
  using Codes = std::map<std::string, int>;
  const int burst = static_cast<int>(TChatPace::kBurst);
  const int perSecond = static_cast<int>(TChatPace::kPerSecond);

  EXPECT_EQ(chat(burst), (Codes{{"200", burst}}));
  int transactions = 0;
  server_->GetCounts(nullptr, &transactions);
  EXPECT_EQ(chat(10), (Codes{{"503", 10}}));
  int transactionsAfter = 0;
  server_->GetCounts(nullptr, &transactionsAfter);
  EXPECT_EQ(transactionsAfter, transactions) << "a refused MESSAGE keeps a transaction";
  EXPECT_EQ(serverNotify_.Count(kEventMessage), burst) << "a refused MESSAGE went on";
  EXPECT_EQ(refusalsLogged(), 1);

  // The pace lets one through each 1/kPerSecond of a second.
  Advance(1000 / TChatPace::kPerSecond);
  EXPECT_EQ(chat(2), (Codes{{"200", 1}, {"503", 1}}));
  Advance(1000);
  EXPECT_EQ(chat(perSecond + 1), (Codes{{"200", perSecond}, {"503", 1}}));
  EXPECT_EQ(serverNotify_.Count(kEventMessage), burst + 1 + perSecond);
  EXPECT_EQ(refusalsLogged(), 1) << "one line a burst";

  // Quiet long enough that the burst ended: the next refusal is logged.
  Advance(TChatPace::kQuietMs);
  const int refilled = static_cast<int>(TChatPace::kQuietMs * TChatPace::kPerSecond / 1000);
  EXPECT_EQ(chat(refilled + 1), (Codes{{"200", refilled}, {"503", 1}}));
  EXPECT_EQ(refusalsLogged(), 2);
}

}  // namespace
}  // namespace TSIP::testing
