// A server job judged by a client written apart from this code: the Python
// peer of tools/sip-peer logs in over loopback, forges a From header, takes
// a relayed message (its answer marks the message sent) and waits for what
// the server does to it; played hostile, it answers another user's
// challenge, logs in under names that hold control characters, guesses
// passwords and logs in more often than one user may.
#include <regex>

#include "collaboration/server/tests/server_job_fixture.h"
#include "transport/tests/python_peer_run.h"

namespace {

using TSIP::testing::PythonPeerOptions;
using TSIP::testing::PythonPeerRun;

class OutsidePeerTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer and the terminal's transactions live in real time: a virtual
    // clock jumping to the server's next import tick would expire them.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython
                                            << " is missing: the Python peer cannot judge the server";
  }
  void TearDown() override {
    peer_.reset();
    ServerJobTest::TearDown();
  }
  std::unique_ptr<PythonPeerRun> Spawn(const std::string& user, const std::string& password,
                                       const std::vector<std::string>& steps) {
    auto peer = std::make_unique<PythonPeerRun>(
        PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
    EXPECT_TRUE(peer->Started());
    return peer;
  }
  void StartPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    peer_ = Spawn(user, password, steps);
  }
  // The peers' steps have bounds of their own; the limits here only end a
  // peer that hangs.
  int FinishPeer() {
    PumpUntil([&] { return !peer_->Running(); }, 120000);
    return peer_->Status();
  }
  std::string Report() const { return peer_->Report(); }
  // A second peer, run to its end while the first may still be running;
  // its exit status and report.
  std::pair<int, std::string> RunPeer(const std::string& user, const std::string& password,
                                      const std::vector<std::string>& steps) {
    auto peer = Spawn(user, password, steps);
    PumpUntil([&] { return !peer->Running(); }, 120000);
    return {peer->Status(), peer->Report()};
  }
  // Lines of the server's log that hold the text.
  int CountLogged(const std::string& text) {
    int count = 0;
    for (const auto& line : ServerLines()) count += std::string(line.text).find(text) != std::string::npos;
    return count;
  }
  uint32_t Status(const char* name) {
    ComPtr<IPropertyObject> user = FindMessageUser(name);
    return user ? GetMessageUserStatus(user.Get()) : 99;
  }

  std::unique_ptr<PythonPeerRun> peer_;
};

TEST_F(OutsidePeerTest, AMessageIsRelayedAsTheLoggedInUserWhateverItsFromHeaderSays) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  StartPeer("alice", "secret", {"login", "message bob carol pay carol", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 1; }));
  ComPtr<IPropertyObject> message;
  history->get_at(0, &message);
  const MessageFields fields = ReadMessage(message.Get());
  EXPECT_EQ(fields.from, "alice") << "the login, not the forged \"carol\"";
  EXPECT_EQ(fields.to, "bob");
  EXPECT_EQ(fields.text, "pay carol");
  EXPECT_EQ(fields.direction, kMessageTransit);
  EXPECT_EQ(window_->QueuedFor("bob"), 1u) << "relayed when bob comes online";
  EXPECT_TRUE(Logged("User: 'alice' trying connect to server", kLogInfo));
  EXPECT_TRUE(Logged("Client alice connected to server", kLogEvent));
  EXPECT_TRUE(PumpUntil([&] { return Logged("Client alice disconnected from server", kLogEvent); }));

  // Bob comes online: the message reaches him from alice, and his peer's
  // 200 to it marks the server's message sent and empties his queue.
  EXPECT_FALSE(ReadMessage(message.Get()).sended);
  StartPeer("bob", "pw", {"login", "await-message 20", "bye"});
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("message alice bob pay carol"), std::string::npos) << Report();
  EXPECT_TRUE(PumpUntil([&] { return ReadMessage(message.Get()).sended; })) << "the peer's 200 was not taken";
  EXPECT_EQ(window_->QueuedFor("bob"), 0u);
  EXPECT_EQ(history->count(), 1u) << "relayed once";
}

TEST_F(OutsidePeerTest, AUserWithoutAGrantIsNotFoundAndOneLosingHisGrantIsLoggedOut) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  User("mallory", "secret");
  OpenServerJob(false);
  ComPtr<IPropertyObject> right = Grant(alice.Get(), "alice");
  SetServerType(1, true);
  StartPeer("mallory", "secret", {"login-refused 404"});
  EXPECT_EQ(FinishPeer(), 0) << Report();
  EXPECT_EQ(Report(), "refused 404\n");
  EXPECT_TRUE(Logged(kLogUserNotFound, kLogError));

  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return Status("alice") == kMsgUserOnline; }));
  ASSERT_EQ(right->set_Object(kRemoteFolder, nullptr, 1, nullptr, -1), S_OK);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
  EXPECT_FALSE(FindMessageUser("alice"));
}

// A right given while the server runs admits its user at once, however the
// job got it; deleted as the users dialog's "<<" deletes it (the host
// deletes the selected rights), it ends his dialog and his next login.
TEST_F(OutsidePeerTest, ARightGivenWhileTheServerRunsAdmitsItsUserAndItsDeletionLogsHimOut) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  ComPtr<IPropertyObject> bohdan = User("bohdan", "pw-bohdan");
  ComPtr<IPropertyObject> right = Grant(bohdan.Get(), "bohdan");
  StartPeer("bohdan", "pw-bohdan", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return Status("bohdan") == kMsgUserOnline; })) << Report();
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"alice", 1}, {"bohdan", 1}}));

  ComPtr<IPropertyObjectSet> chosen;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &chosen), S_OK);
  ASSERT_EQ(chosen->insert(right.Get(), 0, nullptr, -1), S_OK);
  ASSERT_EQ(KVCoDeleteObjects(chosen.Get(), job_.env.Get(), true), S_OK);
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
  EXPECT_FALSE(FindMessageUser("bohdan"));
  const auto [status, report] = RunPeer("bohdan", "pw-bohdan", {"login-refused 404"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "refused 404\n");
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"alice", 1}}));
}

// A right moved to another job while the server runs (its folder changed, as
// a merge of jobs moves the rights of the job merged in, not deleted) is no
// right on this job any more: its user leaves the table, his dialog ends
// and his next login is refused; a user the other job's right does not name
// stays.
TEST_F(OutsidePeerTest, ARightMovedToAnotherJobTakesItsUserOutAndEndsHisDialog) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  OpenServerJob(false);
  ComPtr<IPropertyObject> right = Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  source_ = NewJob(dir_ + "/jobs/S\xC3\xBC" "dfeld.kvp");
  ASSERT_TRUE(source_.project);
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return Status("alice") == kMsgUserOnline; })) << Report();

  POExecutionContext context;
  ASSERT_EQ(context.Init("Merge", source_.env.Get(), true), S_OK);
  ASSERT_EQ(right->set_Object(kRemoteFolder, source_.project.Get(), 1, &context, -1), S_OK);
  context.Release(true, false);
  ComPtr<IPropertyObject> folder;
  ASSERT_EQ(right->get_Object(kRemoteFolder, &folder, 0), S_OK);
  ASSERT_EQ(folder.Get(), source_.project.Get()) << "the right lives on in the other job";

  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << Report();
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"bob", 1}}));
  EXPECT_FALSE(FindMessageUser("alice"));
  const auto [status, report] = RunPeer("alice", "secret", {"login-refused 404"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "refused 404\n");
}

// However a user loses his last right while the server runs, every dialog of
// his ends, not only the newest: he is logged in from two machines
// (127.0.0.22 and 127.0.0.24) each time. A user's password changed ends
// them too, and his login with the new one is admitted.
TEST_F(OutsidePeerTest, EveryDialogOfAUserEndsWhenHisLastRightGoesOrHisPasswordChanges) {
  ComPtr<IPropertyObject> field = Group("Vermessung S\xC3\xBC" "d");
  OpenServerJob(false);
  source_ = NewJob(dir_ + "/jobs/South.kvp");
  ASSERT_TRUE(source_.project);
  struct Case {
    const char* user;
    // Gives the user his one right; `lose` takes it away, as the host does.
    std::function<ComPtr<IPropertyObject>(IPropertyObject*)> grant;
    std::function<void(IPropertyObject* user, IPropertyObject* right)> lose;
    bool stays;  // in the table afterwards, with a new password
  } cases[] = {
      {"bohdan", [&](IPropertyObject* user) { return Grant(user, "bohdan"); },
       [&](IPropertyObject*, IPropertyObject* right) {
         // As the users dialog's "<<": the host deletes the chosen rights.
         ComPtr<IPropertyObjectSet> chosen;
         ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &chosen), S_OK);
         ASSERT_EQ(chosen->insert(right, 0, nullptr, -1), S_OK);
         ASSERT_EQ(KVCoDeleteObjects(chosen.Get(), job_.env.Get(), true), S_OK);
       },
       false},
      {"carol",
       [&](IPropertyObject* user) {
         Join(field.Get(), user);
         return Grant(field.Get(), "Vermessung S\xC3\xBC" "d");
       },
       [&](IPropertyObject* user, IPropertyObject*) { Leave(field.Get(), user); }, false},
      {"dilek", [&](IPropertyObject* user) { return Grant(user, "dilek"); },
       [&](IPropertyObject*, IPropertyObject* right) {
         POExecutionContext context;
         ASSERT_EQ(context.Init("Merge", source_.env.Get(), true), S_OK);
         ASSERT_EQ(right->set_Object(kRemoteFolder, source_.project.Get(), 1, &context, -1), S_OK);
         context.Release(true, false);
       },
       false},
      {"emre", [&](IPropertyObject* user) { return Grant(user, "emre"); },
       [&](IPropertyObject* user, IPropertyObject*) {
         user->set_Value(kRemotePassword, TBinValue<YString>("yeni-\xC3\xA7\xC3\xB6z\xC3\xBCm"), 0, 1, nullptr);
       },
       true},
  };
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    ComPtr<IPropertyObject> user = User(c.user, "pw");
    ComPtr<IPropertyObject> right = c.grant(user.Get());
    std::vector<std::unique_ptr<PythonPeerRun>> peers;
    for (const char* address : {"127.0.0.22", "127.0.0.24"}) {
      const size_t before = static_cast<size_t>(CountLogged(std::string("Client ") + c.user + " connected"));
      peers.push_back(std::make_unique<PythonPeerRun>(
          PythonPeerOptions{window_->ListeningPort(), c.user, "pw", "North", {"login", "await-bye 30"}}, address));
      ASSERT_TRUE(PumpUntil([&] {
        return static_cast<size_t>(CountLogged(std::string("Client ") + c.user + " connected")) == before + 1;
      })) << peers.back()->Report();
    }
    c.lose(user.Get(), right.Get());
    for (auto& peer : peers) {
      PumpUntil([&] { return !peer->Running(); }, 40000);
      EXPECT_EQ(peer->Status(), 0) << peer->Report();
      EXPECT_NE(peer->Report().find("bye\n"), std::string::npos) << peer->Report();
    }
    EXPECT_EQ(window_->UserCounts().count(c.user), c.stays ? 1u : 0u);
    const auto [status, report] = RunPeer(c.user, "pw", {c.stays ? "login-refused 403" : "login-refused 404"});
    EXPECT_EQ(status, 0) << report;
    if (c.stays) {
      const auto [again, said] = RunPeer(c.user, "yeni-\xC3\xA7\xC3\xB6z\xC3\xBCm", {"login", "bye"});
      EXPECT_EQ(again, 0) << said;
    }
  }
}

TEST_F(OutsidePeerTest, CredentialsOfAnotherUserAreRefusedAndNothingIsRelayedInTheDialogUsersName) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  ComPtr<IPropertyObject> mallory = User("mallory", "mallorys");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  Grant(mallory.Get(), "mallory");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  StartPeer("bob", "pw", {"login", "idle 3"});
  ASSERT_TRUE(PumpUntil([&] { return Status("bob") == kMsgUserOnline; }));
  // Mallory opens the dialog as alice, then answers the challenge as
  // himself, with his own good password.
  const auto [status, report] =
      RunPeer("alice", "unknown", {"login-as mallory mallorys 403", "try-message bob pay mallory"});
  EXPECT_EQ(status, 0) << report;
  // Bob heard the users' list of his login and nothing of alice since.
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_EQ(Report(), "notify UserList\n");
  EXPECT_EQ(report.rfind("refused 403\nmessage ", 0), 0u) << report;
  EXPECT_EQ(report.find("message answered 200"), std::string::npos) << report;
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  EXPECT_EQ(history->count(), 0u);
  EXPECT_EQ(Status("alice"), kMsgUserOffline);
  EXPECT_TRUE(PumpUntil([&] {
    return Logged("the credentials of user 'mallory' were given on the dialog of user 'alice' (from 127.0.0.1)",
                  kLogError);
  }));
  // It never connected, so nobody disconnects either.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(CountLogged("Client alice"), 0);
  EXPECT_EQ(CountLogged("Client mallory"), 0);

  // The honest logins still work.
  const auto [honest, chat] = RunPeer("alice", "secret", {"login", "message bob - hello", "bye"});
  EXPECT_EQ(honest, 0) << chat;
  EXPECT_TRUE(PumpUntil([&] { return history->count() == 1; }));
}

TEST_F(OutsidePeerTest, NamesWithControlCharactersAreRefusedAndNeverStartALogLine) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  // A line feed followed by a line the server never wrote, a terminal's
  // escape sequence, a zero byte: a login under such a name is refused at
  // its first INVITE.
  for (const char* user : {"eve%0AClient%20mallory%20connected%20to%20server", "eve%1B[2J", "alice%00x"}) {
    const auto [status, report] = RunPeer(user, "secret", {"login-refused 403"});
    EXPECT_EQ(status, 0) << user << ": " << report;
  }
  // A logged-in user names an addressee with a line break of its own: no
  // one of the job, refused and named in the log as data.
  const auto [status, report] = RunPeer(
      "alice", "secret", {"login", "try-message bob%0D%0AClient%20mallory%20connected%20to%20server hi", "bye"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("message answered 404"), std::string::npos) << report;
  ASSERT_TRUE(PumpUntil([&] { return Logged("Client alice disconnected from server", kLogEvent); }));
  EXPECT_TRUE(Logged("Chat messages of user 'alice' refused (404): 'bob\\r\\nClient mallory connected to server' is "
                     "neither the job nor a user of the job",
                     kLogError));
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  EXPECT_EQ(history->count(), 0u);
  EXPECT_TRUE(Logged("Login refused: the user name 'eve\\nClient mallory connected to server' holds control "
                     "characters (from 127.0.0.1)",
                     kLogError));
  EXPECT_TRUE(Logged("Login refused: the user name 'eve\\x1B[2J' holds control characters", kLogError));
  for (const auto& line : ServerLines()) {
    const std::string text = line.text;
    EXPECT_EQ(text.find_first_of(std::string("\r\n\x1b\0", 4)), std::string::npos) << text;
    EXPECT_NE(text.rfind("Client mallory", 0), 0u) << "a line the server did not write: " << text;
  }
}

TEST_F(OutsidePeerTest, ABurstOfWrongPasswordsFromOneAddressIsSlowedAndLogged) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  const auto [status, report] = RunPeer("alice", "secret", {"wrong-logins 7"});
  ASSERT_EQ(status, 0) << report;
  // "wrong-login N CODE SECONDS", one after the other: five answered at
  // once, then one a second.
  std::istringstream lines(report);
  std::string word, code;
  int number = 0;
  double seconds = 0, elapsed = 0;
  std::vector<double> answeredAt;
  while (lines >> word >> number >> code >> seconds) {
    EXPECT_EQ(code, "403") << report;
    if (number <= 5) EXPECT_LT(seconds, 0.5) << report;
    answeredAt.push_back(elapsed += seconds);
  }
  ASSERT_EQ(answeredAt.size(), 7u) << report;
  EXPECT_GT(answeredAt[5], 0.9) << report;
  EXPECT_GT(answeredAt[6] - answeredAt[5], 0.9) << report;
  // The first five refusals of the address are logged; the others are
  // counted for the line at the end of the minute.
  EXPECT_TRUE(PumpUntil([&] { return CountLogged("Login of user 'alice' refused: wrong password (from 127.0.0.1)") == 5; }))
      << CountLogged("refused");
  EXPECT_TRUE(Logged("Logins of user 'alice' from 127.0.0.1 are slowed to one a second: 5 refused in a row", kLogError));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(CountLogged("Login of user 'alice' refused"), 5);
}

// 600 INVITEs whose From user holds a control character, sent from
// 127.0.0.9 within 0.1 s without waiting for any answer (a forged source
// could send them as well), again until the server took in 600: each is
// refused, but none counts as a failed login, so alice's login from that
// address gets in. The log holds the first refusals with the address, their
// names cut short, and not 600.
TEST_F(OutsidePeerTest, ABurstOfRefusedInvitesLocksNoAddressOut) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  const std::string name = [] {
    std::string escapes;
    for (int i = 0; i < 1180; ++i) escapes += "%01";
    return escapes;
  }();
  // The floods go on until the server answered 600 of them, and her login
  // comes once it has worked through them all, so that her bound is no
  // deadline on that work. Counted against the address (30 at once, then
  // ten a second, held 30 s at most), the refusals would hold it past her
  // 15 s: the test fails in words where what the server took in, and how
  // fast, would not have.
  const auto [status, report] = RunPeer(
      "alice", "secret", {"refused-taken 600 600 0.1 " + name + " 127.0.0.9", "login-from 127.0.0.9 15"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("logged in from 127.0.0.9\n"), std::string::npos) << report;
  std::smatch flooded;
  ASSERT_TRUE(
      std::regex_search(report, flooded, std::regex("answered ([0-9]+) in [0-9]+ floods of 600 over ([0-9.]+) s")))
      << report;
  // What the address's bound would hold a check for once the last of them
  // was taken in, with 5 s for her login to reach its check.
  const double counted = std::min(30.0, 0.1 * (std::stoi(flooded[1]) - 30) - std::stod(flooded[2]));
  RecordProperty("RefusalsTakenIn", std::stoi(flooded[1]));
  EXPECT_GE(counted, 15 + 5) << "the server took in too few refusals, or too slowly, to judge her login beside: "
                                "counted, they would hold it "
                             << counted << " s\n"
                             << report;
  ASSERT_TRUE(PumpUntil([&] { return Logged("holds control characters (from 127.0.0.9)", kLogError); }));
  PumpUntil([] { return false; }, 200);
  const int refusals = CountLogged("holds control characters");
  EXPECT_GE(refusals, 1);
  EXPECT_LE(refusals, 5) << "the first few of the address";
  size_t longest = 0;
  for (const auto& line : ServerLines()) longest = std::max(longest, std::string(line.text).size());
  EXPECT_LT(longest, 400u) << "the longest line of the server's log";
}

// bob's password guessed from 127.0.0.5 on eight lanes, eight guesses a
// second, from before alice's logins until they are done, however long a
// busy machine makes them take: 2 s after the server said that bob's guesses
// from there are slowed, alice logs in four times from the same address,
// each login answered within 5 s. bob's guesses from there are slowed (five
// at once, then one a second), alice's logins not at all. Stopped then, the
// guesser says how many it started in how long: guessing that fell short of
// its rate meanwhile judged nothing.
TEST_F(OutsidePeerTest, GuessingForOneUserDoesNotSlowAnotherUsersLoginsFromTheSameAddress) {
  constexpr double kGuessRate = 8;
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  std::vector<std::string> guessing = {"guess-logins bob - 8"};
  for (int lane = 0; lane < 8; ++lane) guessing.front() += " 127.0.0.5";
  StartPeer("bob", "pw", guessing);
  // The limit only ends a step that hangs: the guesser's start is its own.
  ASSERT_TRUE(PumpUntil(
      [&] { return Logged("Logins of user 'bob' from 127.0.0.5 are slowed to one a second", kLogError); }, 120000))
      << "bob's guesses were never slowed\n"
      << Report();
  const auto [status, report] = RunPeer("alice", "secret",
                                        {"idle 2", "login-from 127.0.0.5 5", "login-from 127.0.0.5 5",
                                         "login-from 127.0.0.5 5", "login-from 127.0.0.5 5"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report,
            "logged in from 127.0.0.5\nlogged in from 127.0.0.5\nlogged in from 127.0.0.5\nlogged in from 127.0.0.5\n");
  ASSERT_TRUE(peer_->Running()) << "bob's guessing ended before alice's logins were done\n" << Report();
  ASSERT_EQ(peer_->Stop(), 0) << Report();
  std::smatch figures;
  const std::string guessed = Report();
  ASSERT_TRUE(std::regex_search(guessed, figures, std::regex("started ([0-9]+) checked ([0-9]+) in ([0-9.]+) s")))
      << guessed;
  const double seconds = std::stod(figures[3]);
  const double reached = std::stoi(figures[1]) / seconds;
  EXPECT_GE(reached, kGuessRate * 0.9) << "bob's guessing reached " << reached << " a second of the " << kGuessRate
                                       << " asked while alice logged in: too few guesses to judge her logins "
                                          "beside\n"
                                       << guessed;
  // Five at once, then one a second for as long as it guessed (and one of
  // slack).
  EXPECT_LE(std::stoi(figures[2]), 5 + seconds + 1) << guessed;
}

TEST_F(OutsidePeerTest, AFifthLoginOfOneUserEndsHisFirstDialog) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  StartPeer("alice", "secret", {"login", "await-bye 20"});
  ASSERT_TRUE(PumpUntil([&] { return Status("alice") == kMsgUserOnline; }));
  // Three more logins leave their dialogs behind (their peers go without
  // BYE): four in all, as many as one user may hold.
  for (int i = 2; i <= 4; ++i) {
    const auto [status, report] = RunPeer("alice", "secret", {"login"});
    ASSERT_EQ(status, 0) << report;
  }
  ASSERT_TRUE(PumpUntil([&] { return CountLogged("Client alice connected to server") == 4; }));
  EXPECT_EQ(CountLogged("Client alice disconnected from server"), 0);
  const auto [status, report] = RunPeer("alice", "secret", {"login"});
  ASSERT_EQ(status, 0) << report;
  ASSERT_EQ(FinishPeer(), 0) << Report();
  EXPECT_NE(Report().find("bye\n"), std::string::npos) << "the first dialog ends: " << Report();
  // bob's message comes after the first dialog's end: by then its end is
  // handled, and says nothing of alice, who is still here.
  ASSERT_EQ(RunPeer("bob", "pw", {"login", "message North - after alice's first", "bye"}).first, 0);
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 1; }));
  EXPECT_EQ(CountLogged("Client alice disconnected from server"), 0);
  EXPECT_EQ(Status("alice"), kMsgUserOnline) << "her newest dialog is hers";
}

// A user who logged in again while her older dialog lived: its end (her
// older client says BYE, or stops answering) says nothing of her, who stays
// here; her newest dialog's end says she went.
TEST_F(OutsidePeerTest, AnOlderDialogsEndSaysNothingOfAUserWhoseNewerDialogLives) {
  ComPtr<IPropertyObject> priya = User("priya", "secret-p");
  OpenServerJob(false);
  Grant(priya.Get(), "priya");
  SetServerType(1, true);
  const std::string go = dir_ + "/older-goes", write = dir_ + "/newer-writes", leave = dir_ + "/newer-leaves";
  const std::string text = "نَعَم، ما زِلتُ هُنا";
  StartPeer("priya", "secret-p", {"login", "wait-file " + go + " 30", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return CountLogged("Client priya connected to server") == 1; }));
  auto newer = Spawn("priya", "secret-p",
                     {"login", "wait-file " + write + " 30", "unicode-message North - " + text,
                      "wait-file " + leave + " 30", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return CountLogged("Client priya connected to server") == 2; }));
  std::ofstream(go).close();
  ASSERT_EQ(FinishPeer(), 0) << Report();
  // Her message comes through the newer dialog after the older one ended.
  std::ofstream(write).close();
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 1; }));
  EXPECT_EQ(CountLogged("Client priya disconnected from server"), 0);
  EXPECT_EQ(Status("priya"), kMsgUserOnline);
  std::ofstream(leave).close();
  PumpUntil([&] { return !newer->Running(); }, 30000);
  EXPECT_EQ(newer->Status(), 0) << newer->Report();
  EXPECT_TRUE(PumpUntil([&] { return CountLogged("Client priya disconnected from server") == 1; }));
  EXPECT_EQ(Status("priya"), kMsgUserOffline);
}

}  // namespace
