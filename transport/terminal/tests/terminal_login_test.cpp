/*
 * Logs a client terminal in to a server terminal over loopback and checks what each side's notify
 * recorded, for a good login, a refused one and lost datagrams. In the fixture's tests Invite
 * starts the exchange, PumpUntil runs it until the awaited event is counted, and Advance moves the
 * clock to fire the resend timer. The last test uses the terminals' own loop threads and real time
 * instead, so it has to detach its notifies and wait for the ports to be freed before it ends.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transport/terminal/tests/terminal_pair.h"

namespace TSIP::testing {
namespace {

TEST_F(TerminalPair, DigestLoginConfirmsBothSides) {
  ASSERT_TRUE(Login());
  EXPECT_EQ(ServerDialog()->GetRemoteUser(), "alice");
  EXPECT_EQ(dialog_->GetRemoteUser(), "job");
  EXPECT_EQ(clientNotify_.Count(kEventEnded), 0);
  EXPECT_EQ(serverNotify_.Count(kEventEnded), 0);
}

TEST_F(TerminalPair, WrongPasswordEndsClientWithForbiddenAndServerStaysQuiet) {
  dialog_ = client_->Invite(ServerUri().c_str(), "wrong", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndForbidden);
  // The refused login never became a confirmed dialog, so the server reports neither a start nor
  // an end.
  EXPECT_EQ(serverNotify_.Count(kEventConfirmed), 0);
  EXPECT_EQ(serverNotify_.Count(kEventEnded), 0);
}

TEST_F(TerminalPair, UnknownUserGetsNotFoundAndTheServerLogsTheName) {
  // Without an entry for alice the client ends with kEndUnknownUser, not the kEndForbidden that a
  // wrong password gives.
  serverNotify_.passwords.clear();
  dialog_ = client_->Invite(ServerUri().c_str(), "secret", nullptr);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventEnded) > 0; }));
  EXPECT_EQ(clientNotify_.Last(kEventEnded)->extra, kEndUnknownUser);
  ASSERT_TRUE(serverNotify_.Last(kEventLog));
  EXPECT_EQ(serverNotify_.Last(kEventLog)->text, "User alice requested authorization, but I don't know who is it!");
}

TEST_F(TerminalPair, LostChallengeIsAnsweredAgainOnTheRetransmittedInvite) {
  // Only the first challenge is lost: the one sent for the repeated INVITE has to get through for
  // the login to finish.
  serverDrop_ = "401 Unauthorized";
  dialog_ = client_->Invite(ServerUri().c_str(), "secret", nullptr);
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventConfirmed), 0);
  Advance(1501);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventConfirmed) > 0 && serverNotify_.Count(kEventConfirmed) > 0; }));
}

TEST_F(TerminalPair, LostInviteIsRetransmittedAfterOneAndAHalfSeconds) {
  clientDrop_ = "INVITE ";
  dialog_ = client_->Invite(ServerUri().c_str(), "secret", nullptr);
  Settle();
  EXPECT_EQ(serverNotify_.Count(kEventConfirmed), 0);
  Advance(1500);  // not yet: the timer wants more than 1500 ms
  Settle();
  EXPECT_EQ(clientNotify_.Count(kEventConfirmed), 0);
  // 1500 + 1 = 1501 ms, the first value beyond the timer's limit, so the INVITE goes out again.
  Advance(1);
  ASSERT_TRUE(PumpUntil([&] { return clientNotify_.Count(kEventConfirmed) > 0; }));
}

// The fixture's server already holds the port that ServerUri names, so creation returns null.
TEST_F(TerminalPair, SecondTerminalOnTheSamePortFails) {
  TSIPTerminalCreation c;
  c.localUri = ServerUri();
  c.bindAddress = "127.0.0.1";
  c.loopThread = false;
  EXPECT_EQ(CreateSIPTerminal(c), nullptr);
}

TEST(TerminalOptions, FilePortDefaultsAndFirstValueWins) {
  TSIPTerminalCreation c;
  c.localUri = "sip:job@127.0.0.1:0";
  c.bindAddress = "127.0.0.1";
  c.loopThread = false;
  ISIPTerminal* t = CreateSIPTerminal(c);
  ASSERT_TRUE(t);
  // Option names match whatever their case; FilePort reads 5066 until set, and an unknown name
  // reads as empty.
  EXPECT_EQ(t->GetOption("fILEpORT"), "5066");
  EXPECT_EQ(t->GetOption("Other"), "");
  t->SetOption("FilePort", "7000");
  // The default does not count as a first value: 7000 replaces 5066, but 8000 no longer replaces
  // 7000.
  t->SetOption("FilePort", "8000");
  EXPECT_EQ(t->GetOption("FilePort"), "7000");
  EXPECT_TRUE(t->IsServer());
  t->Release();
}

}  // namespace
}  // namespace TSIP::testing

namespace TSIP::testing {
namespace {

// Tries the port by binding a socket of its own, closed before the result is returned so that the
// probe never keeps the port taken. False means 30 seconds passed or no socket could be made.
bool WaitUntilUdpPortIsFree(uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    ::close(fd);
    if (bound) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(TerminalLoopThread, LogsInOnItsOwnThreadsAndJoinsThemOnRelease) {
  RecordingNotify serverNotify, clientNotify;
  serverNotify.passwords["alice"] = "secret";
  TSIPTerminalCreation c;
  c.localUri = "sip:job@127.0.0.1:0";
  c.bindAddress = "127.0.0.1";
  ISIPTerminal* server = CreateSIPTerminal(c);
  ASSERT_TRUE(server);
  server->SetNotify(&serverNotify);
  // The same settings serve again with only the URI and mode changed, so the client also binds to
  // loopback and runs its own loop thread.
  c.localUri = "sip:alice@127.0.0.1:0";
  c.mode = kModeClient;
  ISIPTerminal* client = CreateSIPTerminal(c);
  ASSERT_TRUE(client);
  client->SetNotify(&clientNotify);
  ISIPDialog* dialog =
      client->Invite(("sip:job@127.0.0.1:" + std::to_string(server->LocalPort())).c_str(), "secret", nullptr);
  // Bounded only so a broken exchange fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (clientNotify.Count(kEventConfirmed) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(clientNotify.Count(kEventConfirmed), 1);
  // A loop pass holds its terminal, so a release may end it on the loop
  // thread afterwards: the sinks, which go with this scope, are detached
  // first and a pass still delivering to them is waited out, as the
  // connection does.
  for (ISIPTerminal* t : {client, server}) {
    t->ClearNotify();
    // Both outputs are null because the call is made for its wait, not for the counts.
    t->GetCounts(nullptr, nullptr);
  }
  // Read before the releases, since a released terminal may no longer be asked.
  const uint16_t ports[] = {client->LocalPort(), server->LocalPort()};
  dialog->Release();
  client->Release();
  server->Release();
  // The test ends only when both are gone (their ports are free again):
  // a loop thread still in a pass must not outlive the program.
  for (uint16_t port : ports) EXPECT_TRUE(WaitUntilUdpPortIsFree(port));
}

}  // namespace
}  // namespace TSIP::testing
