/*
 * Each test logs in over loopback, then moves the virtual clock just past a limit and runs the
 * client's passes to see what its timers do. Nothing expires between those steps, so the limits
 * are tested to the millisecond.
 */
#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

TEST_F(TerminalPair, ServerGoneEndsConfirmedClientAfterTenRetransmissions) {
  ASSERT_TRUE(Login());
  server_->Release();
  // Advance and TearDown skip a null server.
  server_ = nullptr;
  Advance(15001);  // the PING goes out and is never answered
  for (int i = 0; i < 10; ++i) {
    // Checked before each step, so the dialog must outlive the first nine.
    EXPECT_EQ(clientNotify_.Count(kEventEnded), 0) << i;
    kvui::AdvanceClock(1501);
    client_->RunLoopPass();
  }
  client_->RunLoopPass();
  ASSERT_EQ(clientNotify_.Count(kEventEnded), 1);
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndSilence);
}

TEST_F(TerminalPair, SilenceEndsADialogWhenKeepAliveIsOff) {
  // Replaced before Login, so the dialog belongs to the client without keep-alive.
  client_->Release();
  client_ = Make("sip:alice@127.0.0.1:0", kModeClient | kModeNoKeepAlive, &clientDrop_);
  client_->SetNotify(&clientNotify_);
  ASSERT_TRUE(Login());
  kvui::AdvanceClock(30000);
  client_->RunLoopPass();
  EXPECT_EQ(clientNotify_.Count(kEventEnded), 0);
  // Silence of exactly 30000 ms is still allowed; one more ends the dialog.
  kvui::AdvanceClock(1);
  client_->RunLoopPass();
  ASSERT_EQ(clientNotify_.Count(kEventEnded), 1);
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndSilence);
}

TEST_F(TerminalPair, FinishedTransactionsLeaveAfterThreeSeconds) {
  ASSERT_TRUE(Login());
  int dialogs = 0, transactions = 0;
  client_->GetCounts(&dialogs, &transactions);
  EXPECT_GT(transactions, 0);
  Advance(3001);
  client_->GetCounts(&dialogs, &transactions);
  EXPECT_EQ(transactions, 0);
  EXPECT_EQ(dialogs, 1);
}

}  // namespace
}  // namespace TSIP::testing
