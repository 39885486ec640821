// One request of ours in flight per dialog: what is sent meanwhile waits
// for the answer, keeps the serial its send returned and goes in order; a
// BYE never waits; no keep-alive PING goes while a request is in flight.
// A peer drops a request whose CSeq is not above the last one it took, so
// a request that overtook a lost one would have the lost one's resends
// dropped until the dialog ends.
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

// The events of these codes the notify heard, in order, as "code:text".
std::vector<std::string> Heard(RecordingNotify& notify, std::initializer_list<int> codes) {
  std::vector<std::string> heard;
  std::lock_guard lock(notify.mutex);
  for (const Event& e : notify.events)
    for (const int code : codes)
      if (e.code == code) heard.push_back(std::to_string(code) + ":" + e.text);
  return heard;
}

class RequestTurns : public TerminalPair {};

int Pings(RecordingNotify& notify) {
  std::lock_guard lock(notify.mutex);
  int pings = 0;
  for (const Event& e : notify.events) pings += e.code == kEventLog && e.text == "Ping!";
  return pings;
}

TEST_F(RequestTurns, RequestsSentWhileOneIsLostWaitForItsAnswerAndGoInOrder) {
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  serverDrop_ = "CSeq: 1 MESSAGE";
  const int first = server->SendText("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "bob");  // Hebrew, as the peer's bytes
  const int notify = server->SendNotify("<list/>");
  const int second = server->SendText("second", "bob");
  ASSERT_NE(first, 0);
  ASSERT_NE(notify, 0);
  ASSERT_NE(second, 0);
  Settle();
  EXPECT_TRUE(Heard(clientNotify_, {kEventMessage, kEventNotify}).empty()) << "a request overtook the lost one";
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessageAck) == 2; }));
  const std::vector<std::string> expected = {"12:\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "14:<list/>", "12:second"};
  EXPECT_EQ(Heard(clientNotify_, {kEventMessage, kEventNotify}), expected);
  // Each acknowledgement names the serial its send returned.
  std::vector<intptr_t> acknowledged;
  {
    std::lock_guard lock(serverNotify_.mutex);
    for (const Event& e : serverNotify_.events)
      if (e.code == kEventMessageAck) acknowledged.push_back(e.number);
  }
  EXPECT_EQ(acknowledged, (std::vector<intptr_t>{first, second}));
  EXPECT_EQ(clientNotify_.Count(kEventEnded), 0);
}

TEST_F(RequestTurns, AByeGoesAtOnceWhileARequestIsInFlight) {
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  serverDrop_ = "CSeq: 1 MESSAGE";
  server->SendText("lost", "bob");
  server->SendText("held", "bob");
  server->Bye();
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndBye);
  // What waited behind the lost one never goes in the ended dialog.
  for (int i = 0; i < 12; ++i) Advance(1501);
  Settle();
  EXPECT_TRUE(Heard(clientNotify_, {kEventMessage}).empty());
  int transactions = -1;
  server_->GetCounts(nullptr, &transactions);
  EXPECT_EQ(transactions, 0);
}

TEST_F(RequestTurns, NoKeepAlivePingGoesWhileARequestIsInFlight) {
  ASSERT_TRUE(Login());
  Advance(14000);
  clientDrop_ = "CSeq: 4 MESSAGE";  // INVITE 1 and 2, ACK 3
  const int serial = dialog_->SendText("Καλημέρα", nullptr);
  Settle();
  Advance(1001);  // the keep-alive is due, the message is in flight
  Settle();
  EXPECT_EQ(Pings(clientNotify_), 0);
  Advance(500);  // resent and answered; then the PING goes
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageAck)->number, serial);
  Advance(1);
  Settle();
  EXPECT_EQ(Pings(clientNotify_), 1);
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 1);
  EXPECT_EQ(clientNotify_.Count(kEventEnded), 0);
}

// A peer that lets our requests wait (its side floods us with what each
// needs an answer of ours, a Cancel for each offer) gets no more held for
// it than the bound; what was held goes, in order, once it answers.
TEST_F(RequestTurns, WhatADialogHoldsForItsPeersAnswersIsBounded) {
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  const std::string body(3500, 'x');  // each fits one datagram
  std::vector<int> taken;
  int refused = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string text = "<n" + std::to_string(i) + ">" + body + "</n>";
    if (const int serial = server->SendNotify(text.c_str()); serial != 0) {
      taken.push_back(i);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(taken.size(), 1u + (1024u * 1024u) / 3500u);
  EXPECT_GT(taken.size(), (1024u * 1024u) / 4096u);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventNotify) == static_cast<int>(taken.size()); }));
  Settle();
  const std::vector<std::string> heard = Heard(clientNotify_, {kEventNotify});
  ASSERT_EQ(heard.size(), taken.size());
  for (size_t i = 0; i < taken.size(); ++i)
    EXPECT_EQ(heard[i].rfind("14:<n" + std::to_string(taken[i]) + ">x", 0), 0u) << i;
  bool said = false;
  {
    std::lock_guard lock(serverNotify_.mutex);
    for (const Event& e : serverNotify_.events)
      said = said || (e.code == kEventLog && e.text.find("Requests to user 'alice' are not sent while 1024 KB") == 0);
  }
  EXPECT_TRUE(said);
  EXPECT_NE(server->SendNotify("<again/>"), 0);
}

// Its answer lost, and its resends after it for longer than the answered
// transaction is kept: the latest request of a dialog is answered again
// all the same, so that its sender does not end the dialog for want of it.
TEST_F(RequestTurns, TheLatestRequestIsAnsweredAgainAfterItsTransactionWasForgotten) {
  ASSERT_TRUE(Login());
  serverDrop_ = "SIP/2.0 200";
  const int serial = dialog_->SendText("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", nullptr);  // Arabic, as the peer's bytes
  Settle();
  ASSERT_TRUE(serverDrop_.empty());
  for (int lost = 0; lost < 2; ++lost) {
    clientDrop_ = "CSeq: 4 MESSAGE";
    Advance(1501);
    Settle();
    ASSERT_TRUE(clientDrop_.empty());
  }
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageAck)->number, serial);
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 1);
}

}  // namespace
}  // namespace TSIP::testing
