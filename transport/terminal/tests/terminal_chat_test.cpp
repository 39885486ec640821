#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <thread>

#include "transport/message/md5.h"
#include "transport/terminal/terminal_impl.h"
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

TEST_F(TerminalPair, ChatBothWaysIsDeliveredAndAcknowledgedBySerial) {
  ASSERT_TRUE(Login());
  const int serial = dialog_->SendTextTo("bob", "hello");
  ASSERT_NE(serial, 0);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));
  const Event* got = serverNotify_.Last(kEventMessage);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text, "hello");
  EXPECT_EQ(got->recipient, "bob");
  EXPECT_EQ(got->sender, "alice");
  EXPECT_EQ(clientNotify_.Last(kEventMessageAck)->number, serial);

  ServerDialog()->SendText("hi there", "carol");
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessage) > 0 && serverNotify_.Count(kEventMessageAck) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessage)->text, "hi there");
  EXPECT_EQ(clientNotify_.Last(kEventMessage)->sender, "carol");
}

TEST_F(TerminalPair, NotifyAndPingAreNotChatAcknowledgements) {
  ASSERT_TRUE(Login());
  ServerDialog()->SendNotify("<presence/>");
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventNotify) > 0; }));
  Advance(15001);  // keep-alive PINGs both ways
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventMessageAck), 0);
  EXPECT_EQ(serverNotify_.Count(kEventMessageAck), 0);
  EXPECT_GT(serverNotify_.Count(kEventLog), 0);  // "Ping!"
}

TEST_F(TerminalPair, UserListReachesTheClientsNotifyInBodyOrder) {
  ASSERT_TRUE(Login());
  const TSIPUserEntry users[] = {{"bob", 1}, {"carol", 0}, {"dave", 2}};
  ServerDialog()->SendUserList(users, 3);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventUserList) > 0; }));
  const auto& list = clientNotify_.Last(kEventUserList)->users;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (std::pair<std::string, int>("bob", 1)));
  EXPECT_EQ(list[2], (std::pair<std::string, int>("dave", 2)));
  EXPECT_EQ(clientNotify_.Count(kEventNotify), 1);  // the body reaches the notify as well
}

TEST_F(TerminalPair, ByeEndsBothSidesWithReasonZero) {
  ASSERT_TRUE(Login());
  dialog_->Bye();
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(serverNotify_.Last(kEventEnded)->extra, kEndBye);
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndBye);
}

TEST_F(TerminalPair, LostChatAnswerIsResentSoTheMessageIsAcknowledgedOnce) {
  ASSERT_TRUE(Login());
  serverDrop_ = "CSeq: 4 MESSAGE";  // INVITE 1 and 2, ACK 3
  dialog_->SendText("once", nullptr);
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventMessageAck), 0);
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 1);  // relayed once, not twice
}

// The answer is the listener's to give: a refusal reaches the sender with
// its code; a message that no listener hears (the server's went) gets none,
// not even to its retransmission, so it is never counted as relayed.
TEST_F(TerminalPair, ChatIsAnsweredAsItsListenerSaysAndNotAtAllWhenNobodyHearsIt) {
  ASSERT_TRUE(Login());
  serverNotify_.answers["n\xF6" "body"] = kChatUnknownAddresseeCode;
  const int refused = dialog_->SendTextTo("n\xF6" "body", "Gr\xFC\xDF" "e");
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageRefused) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageRefused)->number, refused);
  EXPECT_EQ(clientNotify_.Last(kEventMessageRefused)->extra, kChatUnknownAddresseeCode);

  server_->SetNotify(nullptr);
  int before = 0, now = 0;
  server_->GetCounts(nullptr, &before);
  dialog_->SendTextTo("bob", "nobody hears it");
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetCounts(nullptr, &now);
    return now > before;
  }));
  Settle();
  Advance(1501);  // the client sends it again
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventMessageAck), 0);
  EXPECT_EQ(clientNotify_.Count(kEventMessageRefused), 1);
}

// The server's datagrams that answer the MESSAGE of that CSeq with `code`.
int AnswersSent(const std::vector<std::string>& sent, std::mutex& mutex, int cseq, int code) {
  std::lock_guard lock(mutex);
  const std::string start = "SIP/2.0 " + std::to_string(code) + " ";
  const std::string number = "CSeq: " + std::to_string(cseq) + " MESSAGE\r\n";
  return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const std::string& datagram) {
    return datagram.rfind(start, 0) == 0 && datagram.find(number) != std::string::npos;
  }));
}

// A listener that keeps chat on disk answers it once the disk holds it,
// from a thread of its own (kChatAnswerLater, then AnswerChat): the answer
// goes on the terminal's next pass. Meanwhile the sender's repeats are
// neither taken again nor answered, the message's transaction outlives the
// time a completed one is kept, and the dialog goes on (a request of the
// server's goes and is answered). A refusal answered later reaches the
// sender with its code; none at all (kChatNotTaken) never answers it.
TEST_F(TerminalPair, ChatAnsweredLaterIsTakenOnceAndAnsweredOnceWhateverCameMeanwhile) {
  keepServerSent_ = true;
  ASSERT_TRUE(Login());
  serverNotify_.answers["bob"] = kChatAnswerLater;
  serverNotify_.answers["carol"] = kChatAnswerLater;
  serverNotify_.answers["dave"] = kChatAnswerLater;
  const int serial = dialog_->SendTextTo("bob", "on disk soon");  // CSeq 4: INVITE 1 and 2, ACK 3
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) == 1; }));
  const int ticket = serverNotify_.Last(kEventMessage)->ticket;
  ASSERT_NE(ticket, 0);
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventMessageAck), 0);
  // The client sends it again twice; the clock passes the 3 s a completed
  // transaction is kept for its repeats.
  for (int repeat = 0; repeat < 2; ++repeat) {
    Advance(1501);
    Settle();
  }
  Advance(3001);
  Settle();
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 1) << "a repeat is not taken again";
  EXPECT_EQ(AnswersSent(serverSent_, sentMutex_, 4, 200), 0);
  // The dialog goes on meanwhile.
  ServerDialog()->SendNotify("<presence/>");
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventNotify) > 0; }));

  std::thread([&] { server_->AnswerChat(ticket, 200, {}); }).join();
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) == 1; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageAck)->number, serial);
  Settle();
  EXPECT_EQ(AnswersSent(serverSent_, sentMutex_, 4, 200), 1) << "answered once";
  // An answer handed over twice goes once.
  server_->AnswerChat(ticket, 200, {});
  Settle();
  EXPECT_EQ(AnswersSent(serverSent_, sentMutex_, 4, 200), 1);

  const int refused = dialog_->SendTextTo("carol", "refused later");
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) == 2; }));
  std::thread([&, later = serverNotify_.Last(kEventMessage)->ticket] {
    server_->AnswerChat(later, kChatRefusedCode, "the disk failed");
  }).join();
  server_->SendChatAnswers();  // on this thread, without a loop pass
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageRefused) == 1; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageRefused)->number, refused);
  EXPECT_EQ(clientNotify_.Last(kEventMessageRefused)->extra, kChatRefusedCode);

  dialog_->SendTextTo("dave", "never answered");
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) == 3; }));
  server_->AnswerChat(serverNotify_.Last(kEventMessage)->ticket, kChatNotTaken, {});
  Settle();
  Advance(1501);
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventMessageAck), 1);
  EXPECT_EQ(clientNotify_.Count(kEventMessageRefused), 1);
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 3);
}

// The room a dialog gives chat text is exact: a MESSAGE whose sequence
// number has as many digits as the widest (2147483647) and whose body fills
// the room, with a relay id at its longest (the room keeps its place: a
// client's message goes on in a relay that carries one), prints to the
// datagram's last byte (kMaxSentDatagram, what every path carries) and
// arrives whole; one byte more never goes. With the dialog's own names and others in From or
// To, in both subtypes; a MESSAGE that names no relay (a client's own, with
// its recipient) is smaller by the id's header and nothing more. Each try
// is the first MESSAGE of a dialog of its own: the receiver takes no
// sequence number twice.
TEST_F(TerminalPair, ChatThatFillsItsRoomToTheLastByteArrivesAndOneByteMoreNeverGoes) {
  struct Case {
    const char* subtype;
    const char* sender;
    const char* recipient;
  };
  const Case cases[] = {{"ascii", nullptr, nullptr},
                        {"unicode", nullptr, nullptr},
                        {"ascii", "alexandra.vermessung", nullptr},
                        {"unicode", nullptr, "Vermessungsb\xFCro-Nord"}};
  std::vector<ComPtr<ISIPDialog>> dialogs;
  for (const Case& c : cases) {
    for (const size_t more : {0u, 1u}) {
      SCOPED_TRACE(std::string(c.subtype) + " " + (c.sender ? c.sender : "-") + " " +
                   (c.recipient ? c.recipient : "-") + " +" + std::to_string(more));
      const int confirmed = serverNotify_.Count(kEventConfirmed);
      dialogs.push_back(ComPtr<ISIPDialog>::Adopt(client_->Invite(ServerUri().c_str(), "secret", nullptr)));
      ISIPDialog* dialog = dialogs.back().Get();
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > confirmed; }));
      const int room = dialog->MessageRoom(c.sender, c.recipient, c.subtype);
      ASSERT_GT(room, 600);
      static_cast<TSIPDialog*>(dialog)->localCSeq = 1999999999;  // the next goes as 2000000000
      const std::string body(static_cast<size_t>(room) + more, 'x');
      {
        std::lock_guard lock(sentMutex_);
        clientSent_.clear();
      }
      const int messages = serverNotify_.Count(kEventMessage);
      // "Relay-Id: " and CR LF around the id.
      const size_t idHeader = 10 + kRelayIdMaxBytes + 2;
      const bool relay = c.recipient == nullptr;
      int serial = 0;
      if (relay) serial = dialog->SendRelayedText(body, c.subtype, c.sender, std::string(kRelayIdMaxBytes, '7'));
      else if (std::string(c.subtype) == "unicode") serial = dialog->SendUnicodeText(body, c.sender, c.recipient);
      else serial = dialog->SendTextTo(c.recipient, body.c_str());
      const size_t expected = kMaxSentDatagram + more - (relay ? 0 : idHeader);
      if (more == 0 || !relay) {
        {
          std::lock_guard lock(sentMutex_);
          const auto sent = std::find_if(clientSent_.begin(), clientSent_.end(),
                                         [](const std::string& d) { return d.rfind("MESSAGE ", 0) == 0; });
          ASSERT_NE(sent, clientSent_.end());
          EXPECT_NE(sent->find("CSeq: 2000000000 MESSAGE\r\n"), std::string::npos) << *sent;
          EXPECT_EQ(sent->size(), expected);
        }
        ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) > messages; }));
        EXPECT_EQ(serverNotify_.Last(kEventMessage)->text, body);
      } else {
        // One byte more than a datagram of ours holds never goes: no path
        // that carries no more would ever pass it.
        EXPECT_EQ(serial, 0);
        Settle();
        std::lock_guard lock(sentMutex_);
        EXPECT_EQ(std::count_if(clientSent_.begin(), clientSent_.end(),
                                [](const std::string& d) { return d.rfind("MESSAGE ", 0) == 0; }),
                  0);
        EXPECT_EQ(serverNotify_.Count(kEventMessage), messages);
      }
    }
  }
}

// A server's relay names its message in a header of its own, which no
// entry of the header table takes: the receiver reads the name back as it
// went, in either subtype. A name that could be split or cut (a ',', a
// blank, one byte beyond its bound) goes with no header at all.
TEST_F(TerminalPair, ARelayNamesItsMessageInAHeaderOfItsOwnThatTheReceiverReadsBack) {
  EXPECT_EQ(FindHeaderName(kRelayIdHeader), -1);
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  const std::string longest = std::string(kRelayIdMaxBytes - 2, 'f') + ".9";
  struct Case {
    const char* subtype;
    std::string id;
    std::string heard;
  };
  const Case cases[] = {{"ascii", "9e107d9d372bb6826bd81d3542a419d6.0", "9e107d9d372bb6826bd81d3542a419d6.0"},
                        {"unicode", "9e107d9d372bb6826bd81d3542a419d6.12", "9e107d9d372bb6826bd81d3542a419d6.12"},
                        {"ascii", longest, longest},
                        {"ascii", longest + "9", ""},
                        {"ascii", "a1,b2", ""},
                        {"ascii", "a1 b2", ""},
                        {"ascii", "", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subtype) + " '" + c.id + "'");
    const int messages = clientNotify_.Count(kEventMessage);
    const std::string body = std::string(c.subtype) == "unicode" ? std::string("\xA3\x03", 2) : "Grüße";
    ASSERT_NE(server->SendRelayedText(body, c.subtype, "bob", c.id), 0);
    ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessage) > messages; }));
    const Event* heard = clientNotify_.Last(kEventMessage);
    EXPECT_EQ(heard->relayId, c.heard);
    EXPECT_EQ(heard->text, body);
    EXPECT_EQ(heard->sender, "bob");
  }
}

// A client of raw datagrams on loopback, logged in as alice, that sends
// what the product's client never would: a request while its last one
// still waits for its answer.
class EagerAlice {
 public:
  explicit EagerAlice(uint16_t server) : server_(server) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
  }
  ~EagerAlice() { ::close(fd_); }
  void Send(const std::string& text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  }
  // A datagram that came, or empty.
  std::string Take() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // A request of her dialog; each CSeq has a branch of its own.
  std::string Request(const std::string& method, int cseq, const std::string& extra = "",
                      const std::string& body = "", const std::string& to = "job") const {
    const std::string uri = "sip:job@127.0.0.1:" + std::to_string(server_);
    return method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port_) +
           ";branch=z9hG4bKeager" + std::to_string(cseq) + "\r\nFrom: <sip:alice@127.0.0.1:" +
           std::to_string(port_) + ">;tag=eager1\r\nTo: <sip:" + to + "@127.0.0.1:" + std::to_string(server_) +
           ">" + (tag_.empty() ? "" : ";tag=" + tag_) +
           "\r\nCall-ID: eager-call@127.0.0.1\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // The INVITE, its challenge answered with her password, the ACK.
  template <class Pump>
  bool LogIn(const std::string& password, Pump pump) {
    Send(Request("INVITE", 1));
    std::string challenge;
    if (!pump([&] { return !(challenge = Take()).empty(); })) return false;
    std::smatch found;
    if (!std::regex_search(challenge, found, std::regex("\r\nFrom: [^\r\n]*;tag=([^;\r\n]+)"))) return false;
    tag_ = found[1].str();
    if (!std::regex_search(challenge, found, std::regex("nonce=\"([^\"]*)\""))) return false;
    const std::string nonce = found[1].str();
    Send(Request("INVITE", 2,
                 "Authorization: Digest username=\"alice\", realm=\"Korvel Tools\", nonce=\"" + nonce +
                     "\", response=\"" + DigestOf(password.c_str(), nonce.c_str()).c_str() +
                     "\", algorithm=MD5\r\n"));
    std::string answer;
    if (!pump([&] { return !(answer = Take()).empty(); }) || answer.rfind("SIP/2.0 200", 0) != 0) return false;
    Send(Request("ACK", 3));
    return true;
  }

 private:
  int fd_ = -1;
  uint16_t server_ = 0;
  uint16_t port_ = 0;
  std::string tag_;
};

// The CSeq number of a response, or 0.
int CSeqOf(const std::string& response) {
  std::smatch number;
  return std::regex_search(response, number, std::regex("\r\nCSeq: (\\d+) ")) ? std::stoi(number[1].str()) : 0;
}

// An answer given late (a chat message kept on disk first) after the peer's
// newer request was answered does not become the answer its dialog keeps
// for the peer's latest request: once that request's transaction is
// forgotten (a completed one is kept 3 s), a repeat of it still gets its
// own answer, not nothing.
TEST_F(TerminalPair, ALateChatAnswerLeavesTheLatestRequestsAnswerForItsRepeats) {
  EagerAlice alice(server_->LocalPort());
  ASSERT_TRUE(alice.LogIn("secret", [&](const std::function<bool()>& done) { return PumpUntil(done); }));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) == 1; }));
  serverNotify_.answers["bob"] = kChatAnswerLater;
  alice.Send(alice.Request("MESSAGE", 4, "Content-Type: text/ascii\r\n", "Gr\xFC\xDF" "e", "bob"));
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) == 1; }));
  const int ticket = serverNotify_.Last(kEventMessage)->ticket;
  const std::string ping = alice.Request("PING", 5);
  alice.Send(ping);
  std::string answer;
  ASSERT_TRUE(PumpUntil([&] { return !(answer = alice.Take()).empty(); }));
  ASSERT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer;
  ASSERT_EQ(CSeqOf(answer), 5) << answer;
  // The held message's answer, on the intake's thread as a server gives it.
  std::thread([&] { server_->AnswerChat(ticket, 200, {}); }).join();
  ASSERT_TRUE(PumpUntil([&] { return !(answer = alice.Take()).empty(); }));
  ASSERT_EQ(CSeqOf(answer), 4) << answer;

  Advance(3001);
  alice.Send(ping);
  ASSERT_TRUE(PumpUntil([&] { return !(answer = alice.Take()).empty(); })) << "the PING's repeat went unanswered";
  EXPECT_EQ(answer.rfind("SIP/2.0 200", 0), 0u) << answer;
  EXPECT_EQ(CSeqOf(answer), 5) << answer;
}

}  // namespace
}  // namespace TSIP::testing
