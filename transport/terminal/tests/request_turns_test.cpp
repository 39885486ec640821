// One request of ours in flight per dialog: what is sent meanwhile waits
// for the answer, keeps the serial its send returned and goes in order; a
// BYE never waits; no keep-alive PING goes while a request is in flight.
// A peer refuses a request whose CSeq is below the last one it took, so a
// request that overtook a lost one would have the lost one's resends
// refused (an older peer's dropped until the dialog ends).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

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

class RequestTurns : public TerminalPair {
 protected:
  // The server made anew, every datagram it prints kept in `sent` (under
  // sentMutex_) as it leaves; before the login.
  bool KeepServerSent(std::vector<std::string>* sent) {
    server_->Release();
    server_ = Make("sip:job@127.0.0.1:0", 0, &serverDrop_, sent);
    if (server_ == nullptr) return false;
    server_->SetNotify(&serverNotify_);
    return true;
  }
};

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
  const std::string body(700, 'x');  // each fits one datagram
  std::vector<int> taken;
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string text = "<n" + std::to_string(i) + ">" + body + "</n>";
    if (const int serial = server->SendNotify(text.c_str()); serial != 0) {
      taken.push_back(i);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_LT(taken.size(), 1u + (1024u * 1024u) / 700u);
  EXPECT_GT(taken.size(), (1024u * 1024u) / 1200u);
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

// What a dialog holds waiting is bounded by its bytes with the new request
// counted: requests of one size are held until one more would pass 1 MB,
// and that one is refused (0), nothing of it sent.
TEST_F(RequestTurns, ARequestThatWouldPassTheBoundOfWhatADialogHoldsIsRefused) {
  std::vector<std::string> serverSent;
  ASSERT_TRUE(KeepServerSent(&serverSent));
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  ASSERT_NE(server->SendNotify("<first/>"), 0);  // in flight: the client is not pumped meanwhile
  const std::string body(700, 'x');
  int held = 0;
  for (;; ++held) {
    char text[64];
    std::snprintf(text, sizeof text, "<n%04d>", held);
    if (server->SendNotify((text + body + "</n>").c_str()) == 0) break;
    ASSERT_LT(held, 2000) << "nothing was refused";
  }
  ASSERT_GT(held, 0);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventNotify) == held + 1; }));
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventNotify), held + 1);
  // The held requests as they went, each once (the first of each CSeq).
  std::map<long, size_t> sizes;
  {
    std::lock_guard lock(sentMutex_);
    for (const std::string& datagram : serverSent) {
      if (datagram.rfind("NOTIFY ", 0) != 0 || datagram.find("<n") == std::string::npos) continue;
      const size_t at = datagram.find("CSeq: ");
      ASSERT_NE(at, std::string::npos);
      sizes.emplace(std::strtol(datagram.c_str() + at + 6, nullptr, 10), datagram.size());
    }
  }
  ASSERT_EQ(sizes.size(), static_cast<size_t>(held));
  size_t total = 0;
  for (const auto& [cseq, size] : sizes) total += size;
  // The refused one took the next sequence number: one more digit, if any.
  const auto& [lastCSeq, lastSize] = *sizes.rbegin();
  const size_t refused = lastSize + std::to_string(lastCSeq + 1).size() - std::to_string(lastCSeq).size();
  EXPECT_LE(total, 1024u * 1024u) << held << " requests held";
  EXPECT_GT(total + refused, 1024u * 1024u) << "one more would have fitted";
}

// The request in flight runs out of its resends (its peer gone silent): the
// dialog ends, and the next request made on it is not held behind the one
// given up: it goes at once (nobody answers it, and it is given up in its
// time), and nothing of the dialog is left in the terminal.
TEST_F(RequestTurns, ARequestMadeAfterTheOneInFlightRanOutOfResendsIsNotHeld) {
  std::vector<std::string> serverSent;
  ASSERT_TRUE(KeepServerSent(&serverSent));
  ASSERT_TRUE(Login());
  ISIPDialog* server = ServerDialog();
  ASSERT_NE(server->SendText("first", "bob"), 0);
  ASSERT_NE(server->SendText("held", "bob"), 0);
  // The first is answered, the held one goes; from here the server hears
  // nothing more (the client's answer to it is lost, and the client is not
  // driven again).
  clientDrop_ = "CSeq: 2 MESSAGE";
  ASSERT_TRUE(PumpUntil([&] { return serverNotify_.Count(kEventMessageAck) == 1; }));
  const auto sentOf = [&](const std::string& text) {
    std::lock_guard lock(sentMutex_);
    int n = 0;
    for (const std::string& datagram : serverSent) n += datagram.rfind("MESSAGE ", 0) == 0 && datagram.find(text) != std::string::npos;
    return n;
  };
  for (int i = 0; i < 12 && serverNotify_.Count(kEventEnded) == 0; ++i) {
    kvui::AdvanceClock(1501);
    server_->RunLoopPass();
  }
  ASSERT_EQ(serverNotify_.Count(kEventEnded), 1) << "the dialog did not end when its request ran out of resends";
  EXPECT_EQ(sentOf("held"), 11);
  const int next = server->SendText("after", "bob");
  EXPECT_NE(next, 0);
  server_->RunLoopPass();
  EXPECT_EQ(sentOf("after"), 1) << "the request was held behind the one given up";
  for (int i = 0; i < 13; ++i) {
    kvui::AdvanceClock(1501);
    server_->RunLoopPass();
  }
  int transactions = -1;
  server_->GetCounts(nullptr, &transactions);
  EXPECT_EQ(transactions, 0) << "a request is left held for ever";
}

}  // namespace
}  // namespace TSIP::testing
