#include <algorithm>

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
