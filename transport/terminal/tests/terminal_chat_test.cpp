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

}  // namespace
}  // namespace TSIP::testing
