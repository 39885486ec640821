/*
 * Drives TSIPFileLogin in both its roles, accepting and connecting, by feeding it text and
 * checking what it writes, with no socket involved. RecordingHost takes the place of the login's
 * surroundings: it keeps the lines written, looks up passwords, decides on binds and notes the
 * outcome. An accepting login goes from a Login line to a nonce, from a digest made with that
 * nonce to an authenticated user, and from Bind to the end. The connecting tests play the server's
 * answers to the same exchange. Order matters throughout, since a password line can be built only
 * once the login has its nonce.
 */
#include "transport/files/file_login.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "transport/message/md5.h"

namespace TSIP {
namespace {

// The one transfer RecordingHost binds, and for alice alone: another guid or another user gets a
// refusal.
constexpr const char* kGuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// Records the lines a login writes and answers from a small user table.
struct RecordingHost : IFileLoginHost {
  void WriteLine(const std::string& line) override { written.push_back(line); }
  bool CanCheckPasswords() const override { return hasNotify; }
  bool GetUserPassword(const std::string& user, std::string& password) override {
    const auto found = users.find(user);
    if (found == users.end()) return false;
    password = found->second;
    return true;
  }
  // The request is noted before it is judged, so a test can see which user the login passed on
  // even when the bind is refused.
  bool BindTransfer(const std::string& guid, const std::string& user) override {
    bindRequests.push_back(user + " " + guid);
    return guid == kGuid && user == "alice";
  }
  // Counted as well as stored, since a second notice with the same result would not show in
  // `outcome`.
  void LoginFinished(int result) override {
    ++finishCount;
    outcome = result;
  }

  bool hasNotify = true;
  std::map<std::string, std::string> users = {{"alice", "secret"}, {"bob", "hunter2"}};
  std::vector<std::string> written;
  std::vector<std::string> bindRequests;
  int finishCount = 0;
  int outcome = 0;
};

// Reads the nonce at the moment of the call, so call it after the Login line it answers was fed; a
// later Login changes the nonce and the digest no longer fits.
std::string PasswordLine(const TSIPFileLogin& login, const char* password) {
  return std::string("Password ") + DigestOf(password, login.Nonce().c_str()).c_str() + "\n";
}

// Returns how many bytes the login took, which is less than the text when file data follows the
// Bind line.
size_t Feed(TSIPFileLogin& login, const std::string& text) {
  return login.Input(text.data(), text.size());
}

class AcceptingLogin : public ::testing::Test {
 protected:
  void SetUp() override { login.StartAccepting(); }
  // Checks no answer itself, so tests can also use it for a login that is refused.
  void LogIn(const char* user, const char* password) {
    Feed(login, std::string("Login ") + user + "\n");
    Feed(login, PasswordLine(login, password));
  }
  // Declared before `login`, which is handed it at construction: members are built in this order
  // and destroyed in reverse.
  RecordingHost host;
  TSIPFileLogin login{host};
};

TEST_F(AcceptingLogin, FullExchangeBindsTheTransfer) {
  // Lower case here and upper case in the BIND below: command words match in either.
  Feed(login, "login alice\n");
  ASSERT_EQ(host.written.size(), 1u);
  EXPECT_EQ(host.written[0], "210 " + login.Nonce() + "\n");
  EXPECT_EQ(login.Nonce().size(), 32u);
  Feed(login, PasswordLine(login, "secret"));
  EXPECT_EQ(host.written.back(), "200 OK\n");
  EXPECT_EQ(login.State(), TSIPFileLogin::kAuthenticated);
  Feed(login, std::string("BIND ") + kGuid + "\n");
  EXPECT_EQ(host.written.back(), "200 OK\n");
  EXPECT_EQ(host.outcome, TSIPFileLogin::kReady);
  EXPECT_EQ(login.State(), TSIPFileLogin::kDone);
}

TEST_F(AcceptingLogin, EveryLoginGetsAFreshNonce) {
  Feed(login, "Login alice\n");
  const std::string first = login.Nonce();
  Feed(login, "Login alice\n");
  EXPECT_NE(first, login.Nonce());
}

// The Bind line takes 5 + 38 + 1 = 44 bytes, so `used` is 44 and the other 20 stay with the
// caller. They look like a command on purpose: a login that read on would treat file data as a
// line.
TEST_F(AcceptingLogin, BytesAfterTheBindLineAreLeftAsFileData) {
  LogIn("alice", "secret");
  const std::string packet = std::string("Bind ") + kGuid + "\nPassword not-a-line\n";
  const size_t used = Feed(login, packet);
  EXPECT_EQ(packet.substr(used), "Password not-a-line\n");
  EXPECT_EQ(host.finishCount, 1);
}

TEST_F(AcceptingLogin, SeveralLinesInOneReadAreAllAnswered) {
  Feed(login, "Login bob\nPassword x\n");
  ASSERT_EQ(host.written.size(), 2u);
  EXPECT_EQ(host.written[1], "403 Forbidden\n");
}

// Unlike a wrong password, an unknown name leaves the login open, and a new Login with its own
// nonce can still succeed.
TEST_F(AcceptingLogin, UnknownUserMayTryAgain) {
  LogIn("carol", "whatever");
  EXPECT_EQ(host.written.back(), "404 NotFound\n");
  EXPECT_FALSE(login.Finished());
  EXPECT_EQ(login.State(), TSIPFileLogin::kLoginReceived);
  Feed(login, "Login alice\n");
  Feed(login, PasswordLine(login, "secret"));
  EXPECT_EQ(host.written.back(), "200 OK\n");
}

// bob's password is right, so the refusal comes from the host's bind decision, which is given the
// name that logged in.
TEST_F(AcceptingLogin, AnotherUsersPasswordDoesNotBindTheirTransfer) {
  LogIn("bob", "hunter2");
  Feed(login, std::string("Bind ") + kGuid + "\n");
  EXPECT_EQ(host.bindRequests, std::vector<std::string>{std::string("bob ") + kGuid});
  EXPECT_EQ(host.written.back(), "403 Forbidden\n");
  EXPECT_EQ(host.outcome, TSIPFileLogin::kFailedOutcome);
}

// No answer is written: the last "200 OK" is still the one to the password.
TEST_F(AcceptingLogin, BindWithoutArgumentWaits) {
  LogIn("alice", "secret");
  Feed(login, "Bind\n");
  EXPECT_FALSE(login.Finished());
  EXPECT_EQ(host.written.back(), "200 OK\n");
}

struct RefusalCase {
  const char* name;
  std::vector<std::string> lines;  // "<password>" stands for alice's right digest
  const char* lastAnswer;
};

// A refusal ends the login, so each case gets a new host and login. The 5000 letters without a
// newline show that an over-long word is refused without waiting for its line to end.
TEST(AcceptingLoginRefusals, EndTheLoginWithTheirAnswer) {
  const RefusalCase cases[] = {
      {"password before login", {"Password abc\n"}, "400 Error\n"},
      {"wrong password", {"Login alice\n", "Password 0123\n"}, "403 Forbidden\n"},
      {"missing password", {"Login alice\n", "Password\n"}, "403 Forbidden\n"},
      {"bind before password", {"Login alice\n", std::string("Bind ") + kGuid + "\n"},
       "403 Forbidden\n"},
      {"bind of an unknown guid",
       {"Login alice\n", "<password>", "Bind {00000000-0000-0000-0000-000000000000}\n"},
       "403 Forbidden\n"},
      {"bind of a path", {"Login alice\n", "<password>", "Bind ../x\n"}, "403 Forbidden\n"},
      {"unknown command", {"Hello\n"}, "400 Error\n"},
      {"line starting with a blank", {" Login alice\n"}, "400 Error\n"},
      {"quote inside a word", {"Login al\"ice\n"}, "400 Error\n"},
      {"over-long word", {"Login " + std::string(200, 'a') + "\n"}, "400 Error\n"},
      {"over-long word without end", {std::string(5000, 'a')}, "400 Error\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    TSIPFileLogin login(host);
    login.StartAccepting();
    // The digest is put in as the line is fed, because the nonce it needs exists only after the
    // Login line before it.
    for (const std::string& line : c.lines)
      Feed(login, line == "<password>" ? PasswordLine(login, "secret") : line);
    ASSERT_FALSE(host.written.empty());
    EXPECT_EQ(host.written.back(), c.lastAnswer);
    EXPECT_EQ(host.finishCount, 1);
    EXPECT_EQ(host.outcome, TSIPFileLogin::kFailedOutcome);
    EXPECT_EQ(login.State(), TSIPFileLogin::kFailed);
  }
}

TEST(AcceptingLoginRefusals, WithoutPasswordSourceAnswersNotImplemented) {
  RecordingHost host;
  host.hasNotify = false;
  TSIPFileLogin login(host);
  login.StartAccepting();
  Feed(login, "Login alice\nPassword x\n");
  EXPECT_EQ(host.written.back(), "501 Not implemented\n");
  EXPECT_EQ(host.outcome, TSIPFileLogin::kFailedOutcome);
}

// The second close must not report the end again.
TEST(AcceptingLoginRefusals, ClosedConnectionFailsOnce) {
  RecordingHost host;
  TSIPFileLogin login(host);
  login.StartAccepting();
  login.ConnectionClosed();
  login.ConnectionClosed();
  EXPECT_EQ(host.finishCount, 1);
  EXPECT_EQ(login.State(), TSIPFileLogin::kFailed);
}

TEST(ConnectingLogin, SpeaksLoginPasswordBind) {
  RecordingHost host;
  TSIPFileLogin login(host);
  login.StartConnecting("alice", "secret", kGuid);
  EXPECT_EQ(host.written, std::vector<std::string>{"Login alice\n"});
  Feed(login, "210 abcdef\n");
  EXPECT_EQ(host.written.back(),
            std::string("Password ") + DigestOf("secret", "abcdef").c_str() + "\n");
  // The same answer means two things by position: the first accepts the password and brings out
  // the Bind line, the second accepts the bind and ends the login.
  Feed(login, "200 OK\n");
  EXPECT_EQ(host.written.back(), std::string("Bind ") + kGuid + "\n");
  EXPECT_FALSE(login.Finished());
  Feed(login, "200 OK\n");
  EXPECT_EQ(host.outcome, TSIPFileLogin::kReady);
  EXPECT_EQ(login.State(), TSIPFileLogin::kDone);
}

TEST(ConnectingLogin, ErrorAnswersAndOutOfOrderAnswersFail) {
  for (const char* answer : {"400 Error\n", "403 Forbidden\n", "404 NotFound\n",
                             "501 Not implemented\n"}) {
    SCOPED_TRACE(answer);
    RecordingHost host;
    TSIPFileLogin login(host);
    login.StartConnecting("alice", "secret", kGuid);
    Feed(login, answer);
    EXPECT_EQ(host.outcome, TSIPFileLogin::kFailedOutcome);
    // Still just the Login line: an error answer ends the login with nothing sent back.
    EXPECT_EQ(host.written.size(), 1u);
  }
  // A 200 that comes too early differs from the errors above: the connecting side itself writes
  // "400 Error" before it fails.
  RecordingHost host;
  TSIPFileLogin login(host);
  login.StartConnecting("alice", "secret", kGuid);
  Feed(login, "200 OK\n");  // before any nonce
  EXPECT_EQ(host.written.back(), "400 Error\n");
  EXPECT_EQ(host.outcome, TSIPFileLogin::kFailedOutcome);
}

// Both lines are skipped without failing, and the login goes on waiting for a usable nonce.
TEST(ConnectingLogin, IgnoresUnknownAnswersAndNonceWithoutArgument) {
  RecordingHost host;
  TSIPFileLogin login(host);
  login.StartConnecting("alice", "secret", kGuid);
  Feed(login, "220 hello\n210\n");
  EXPECT_EQ(host.written.size(), 1u);
  EXPECT_FALSE(login.Finished());
  EXPECT_EQ(login.State(), TSIPFileLogin::kLoginSent);
}

}  // namespace
}  // namespace TSIP
