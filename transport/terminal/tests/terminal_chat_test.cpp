#include <algorithm>
#include <mutex>
#include <thread>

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
// datagram's last byte and arrives whole; one byte more makes a datagram
// that no receiver takes. With the dialog's own names and others in From or
// To, in both subtypes; a MESSAGE that names no relay (a client's own, with
// its recipient) is smaller by the id's header and nothing more. Each try
// is the first MESSAGE of a dialog of its own: the receiver takes no
// sequence number twice.
TEST_F(TerminalPair, ChatThatFillsItsRoomToTheLastByteArrivesAndOneByteMoreNever) {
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
      ASSERT_GT(room, 3000);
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
      if (relay) dialog->SendRelayedText(body, c.subtype, c.sender, std::string(kRelayIdMaxBytes, '7'));
      else if (std::string(c.subtype) == "unicode") dialog->SendUnicodeText(body, c.sender, c.recipient);
      else dialog->SendTextTo(c.recipient, body.c_str());
      const size_t expected = kDatagramBytes + more - (relay ? 0 : idHeader);
      {
        std::lock_guard lock(sentMutex_);
        const auto sent = std::find_if(clientSent_.begin(), clientSent_.end(),
                                       [](const std::string& d) { return d.rfind("MESSAGE ", 0) == 0; });
        ASSERT_NE(sent, clientSent_.end());
        EXPECT_NE(sent->find("CSeq: 2000000000 MESSAGE\r\n"), std::string::npos) << *sent;
        EXPECT_EQ(sent->size(), expected);
      }
      if (expected <= kDatagramBytes) {
        ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessage) > messages; }));
        EXPECT_EQ(serverNotify_.Last(kEventMessage)->text, body);
      } else {
        Settle();
        EXPECT_EQ(serverNotify_.Count(kEventMessage), messages) << "a datagram longer than a receiver takes";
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

}  // namespace
}  // namespace TSIP::testing
