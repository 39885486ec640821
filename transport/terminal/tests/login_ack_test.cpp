// A login whose ACK is lost on the way: the server resends its 200 on the
// retransmission clock until the ACK comes, takes the ACK whatever came
// before it, and gives up, saying so on both sides, after ten resends.
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

constexpr const char* kAck = "ACK sip:";
constexpr const char* kOk = "SIP/2.0 200";

bool Logged(RecordingNotify& notify, const std::string& part) {
  std::lock_guard lock(notify.mutex);
  for (const Event& e : notify.events)
    if (e.code == kEventLog && e.text.find(part) != std::string::npos) return true;
  return false;
}

class LoginAck : public TerminalPair {
 protected:
  // The client's INVITE goes, its 200 comes back and the client's first
  // ACK is lost: the client is confirmed, the server is not.
  void LoginLosingTheAck() {
    clientDrop_ = kAck;
    dialog_ = client_->Invite(ServerUri().c_str(), "secret", nullptr);
    ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventConfirmed) > 0; }));
    Settle();
    ASSERT_TRUE(clientDrop_.empty()) << "no ACK was sent";
    ASSERT_EQ(serverNotify_.Count(kEventConfirmed), 0);
  }
};

TEST_F(LoginAck, TheServerResendsItsOkUntilTheAckComes) {
  LoginLosingTheAck();
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > 0; }));
  EXPECT_EQ(clientNotify_.Count(kEventEnded), 0);
  // Confirmed, it resends nothing more.
  Advance(1501);
  Settle();
  EXPECT_EQ(serverNotify_.Count(kEventConfirmed), 1);
  EXPECT_FALSE(Logged(clientNotify_, "did not complete"));
}

// A chat the client writes at once goes before its ACK: the server takes
// it, and then the ACK, whose CSeq lies below the chat's.
TEST_F(LoginAck, AnAckBehindTheClientsChatIsTakenAllTheSame) {
  LoginLosingTheAck();
  const int serial = dialog_->SendText("Grüße", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventMessageAck) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventMessageAck)->number, serial);
  EXPECT_EQ(serverNotify_.Count(kEventMessage), 1);
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > 0; }));
}

// Its INVITE's transactions are gone 3 s after the 200 came; the client
// answers the 200 with its ACK for as long as the dialog lives.
TEST_F(LoginAck, TheClientAcksAnOkThatComesAfterItsInviteWasForgotten) {
  LoginLosingTheAck();
  for (int lost = 0; lost < 2; ++lost) {
    serverDrop_ = kOk;
    Advance(1501);
    Settle();
    ASSERT_TRUE(serverDrop_.empty()) << "the server did not resend its 200";
  }
  int transactions = -1;
  client_->GetCounts(nullptr, &transactions);
  EXPECT_EQ(transactions, 0);
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > 0; }));
}

TEST_F(LoginAck, AServerWithoutAckGivesUpAfterTenResendsAndBothSaySo) {
  LoginLosingTheAck();
  for (int resend = 1; resend <= 10; ++resend) {
    clientDrop_ = kAck;
    Advance(1501);
    Settle();
    ASSERT_TRUE(clientDrop_.empty()) << "no ACK answered resend " << resend;
    ASSERT_EQ(serverNotify_.Count(kEventEnded), 0) << "the server gave up at resend " << resend;
  }
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(serverNotify_.Count(kEventConfirmed), 0);
  EXPECT_TRUE(Logged(serverNotify_, "Login of user 'alice' did not complete: no ACK came for its 200, sent 11 times"));
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndBye);
  EXPECT_TRUE(Logged(clientNotify_, "The login did not complete: the server ended the dialog before it took our ACK"));
}

// A login whose second ACK was taken, ended by the server just after (its
// stop, a removal): the client's 200s came more than once and no request of
// the server's came, yet the server took the login, and it did not end as
// a server that gave up on its ACK ends one. Only the connection's end is
// said, not a login that did not complete.
TEST_F(LoginAck, ALoginTakenAndEndedAtOnceIsNoLoginThatFailed) {
  LoginLosingTheAck();
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > 0; }));
  serverNotify_.Last(kEventConfirmed)->dialog->Bye();
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndBye);
  EXPECT_FALSE(Logged(clientNotify_, "did not complete"));
}

// The challenge lost, and the INVITE's resends after it for longer than
// its transaction is kept: the challenge is sent again all the same.
TEST_F(LoginAck, ALostChallengeIsSentAgainAfterItsTransactionWasForgotten) {
  serverDrop_ = "401 Unauthorized";
  dialog_ = client_->Invite(ServerUri().c_str(), "secret", nullptr);
  Settle();
  ASSERT_TRUE(serverDrop_.empty());
  for (int lost = 0; lost < 2; ++lost) {
    clientDrop_ = "CSeq: 1 INVITE";
    Advance(1501);
    Settle();
    ASSERT_TRUE(clientDrop_.empty());
  }
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventConfirmed) > 0; }));
}

// A client that leaves before its ACK got through says nothing of the sort.
TEST_F(LoginAck, AClientThatLeavesItselfSaysNoLoginFailed) {
  LoginLosingTheAck();
  Advance(1501);
  Settle();
  dialog_->Bye();
  Settle();
  EXPECT_FALSE(Logged(clientNotify_, "did not complete"));
}

}  // namespace
}  // namespace TSIP::testing
