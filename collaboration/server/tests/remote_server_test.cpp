// The server window of a job: when it runs, what it logs, who it admits
// and how it relays chat.
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "collaboration/server/send_to_shortcut.h"
#include "collaboration/server/tests/server_job_fixture.h"

namespace {

// One job is taken through off, on and off again. Nothing is pumped between a change of the server
// type and its checks here, so the start or stop has to be complete when SetServerType returns.
TEST_F(ServerJobTest, OnlyAServerJobRunsAndItsPropertyStartsAndStopsTheServer) {
  OpenServerJob(false);
  EXPECT_FALSE(window_->IsRunning());
  EXPECT_FALSE(window_->IsListening());
  EXPECT_TRUE(window_->ShortcutPath().empty());
  EXPECT_EQ(FindWindow(nullptr, kServerWindowCaption), window_->Handle()) << "the window exists all the same";
  EXPECT_FALSE(std::filesystem::exists(SendToShortcutPath("North")));

  SetServerType(1, true);
  EXPECT_TRUE(window_->IsRunning());
  ASSERT_TRUE(window_->IsListening());
  EXPECT_NE(window_->ListeningPort(), 0);
  EXPECT_TRUE(Logged(kLogStarted, kLogEvent));
  EXPECT_TRUE(std::filesystem::is_directory(JobPath() + ".data/in"));
  EXPECT_TRUE(std::filesystem::is_directory(JobPath() + ".data/in.buffer"));
  // Kept in a local so that the last check looks for the very file that was there while the server
  // ran.
  const std::string shortcut = SendToShortcutPath("North");
  EXPECT_EQ(window_->ShortcutPath(), shortcut);
  // The job's name goes in parentheses into the file name, so "North" gives "[Korvel Tools
  // project] (North).lnk".
  EXPECT_EQ(shortcut, dir_ + "/user/SendTo/[Korvel Tools project] (North).lnk");
  std::ifstream in(shortcut);
  std::stringstream text;
  text << in.rdbuf();
  // KVSendTo takes the job name as its first argument and the files after it; %F is the desktop
  // entry code that a launcher replaces with the chosen files. The quotes keep a folder or job
  // name with spaces in one argument.
  EXPECT_NE(text.str().find("Exec=\"" + ProgramFolder() + "/KVSendTo\" \"North\" %F"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Comment=[Send files to project]"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("X-Korvel-ShowCommand=7"), std::string::npos) << text.str();

  SetServerType(0, true);
  EXPECT_FALSE(window_->IsListening());
  EXPECT_TRUE(Logged(kLogStopped, kLogEvent));
  EXPECT_FALSE(std::filesystem::exists(shortcut));
}

TEST_F(ServerJobTest, AServerThatCannotListenSaysWhyAndOffersNoShortcut) {
  // Another program holds the port.
  const int blocker = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero from the initialiser, so the kernel picks a free one and the test
  // depends on no fixed number.
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  // Reads back the port the kernel picked, in network byte order; ntohs turns it round for
  // Loopback.
  getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &size);
  // Opened as a server job at once, on the taken port, so the failing start happens inside this
  // call.
  OpenServerJob(true, Loopback(ntohs(address.sin_port)));
  // Released only after the start was tried: closed any earlier, the port would be free and the
  // server could listen.
  close(blocker);
  EXPECT_FALSE(window_->IsListening());
  EXPECT_FALSE(Logged(kLogStarted, kLogEvent)) << "started only when it listens";
  EXPECT_TRUE(Logged("Remote Server not started", kLogError));
  EXPECT_FALSE(std::filesystem::exists(SendToShortcutPath("North")));
}

// The table holds, for each user, how many grants admit him. The test changes grants, group
// members and a password while the server runs, and expects each change to show without a restart.
TEST_F(ServerJobTest, TheUserTableFollowsTheGrantsDirectAndThroughGroups) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw-bob");
  ComPtr<IPropertyObject> carol = User("carol", "pw-carol");
  ComPtr<IPropertyObject> field = Group("field");
  Join(field.Get(), alice.Get());
  Join(field.Get(), bob.Get());
  OpenServerJob(false);
  // This right is kept in a variable because it is cleared on its own further down; the group's
  // grant stays for the whole test.
  ComPtr<IPropertyObject> direct = Grant(alice.Get(), "alice");
  Grant(field.Get(), "field");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  // Alice counts 2, once for her own right and once through "field"; bob counts 1, through the
  // group alone.
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"alice", 2}, {"bob", 1}}));
  EXPECT_TRUE(FindMessageUser("alice"));
  EXPECT_TRUE(FindMessageUser("bob"));
  EXPECT_FALSE(FindMessageUser("carol")) << "no grant, no message user";

  // Removing the direct right keeps alice: the group still admits her.
  ASSERT_EQ(direct->set_Object(kRemoteFolder, nullptr, 1, nullptr, -1), S_OK);
  // Alice goes from 2 to 1 and stays. With a plain yes or no in place of a count, removing one
  // right would have shut her out.
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"alice", 1}, {"bob", 1}}));
  // Bob leaves the group: his last grant goes, and so does he.
  Leave(field.Get(), bob.Get());
  // Bob goes from 1 to 0, and his entry disappears instead of staying with a zero.
  EXPECT_EQ(window_->UserCounts(), (std::map<std::string, int32_t>{{"alice", 1}}));
  EXPECT_FALSE(FindMessageUser("bob"));
  char buffer[128];
  EXPECT_EQ(window_->GetUserPassword("bob", buffer), 0) << "no login without a grant";
  // Carol joins the group while the server runs.
  Join(field.Get(), carol.Get());
  EXPECT_EQ(window_->UserCounts().count("carol"), 1u);
  EXPECT_EQ(window_->GetUserPassword("carol", buffer), 1);
  EXPECT_STREQ(buffer, "pw-carol");
  // A changed password is the one the next login checks.
  carol->set_Value(kRemotePassword, TBinValue<YString>("new-pw"), 0, 1, nullptr);
  // The server was not restarted after the change, so a password copied at the start would fail
  // here.
  EXPECT_EQ(window_->GetUserPassword("carol", buffer), 1);
  EXPECT_STREQ(buffer, "new-pw");
}

TEST_F(ServerJobTest, TheTableIsRebuiltFromTheGrantsAtEveryStart) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  ComPtr<IPropertyObject> bob = User("bob", "pw-bob");
  OpenServerJob(false);
  // Bob's right is kept so that it can be cleared while the server is stopped.
  ComPtr<IPropertyObject> right = Grant(bob.Get(), "bob");
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  SetServerType(0, true);
  // While the server is off, bob's right goes.
  ASSERT_EQ(right->set_Object(kRemoteFolder, nullptr, 1, nullptr, -1), S_OK);
  SetServerType(1, true);
  char buffer[128];
  // Bob had a count of 1 when the server stopped; a table carried over to the next start would
  // still admit him. Alice's answer below shows that the grants were read again and the table not
  // merely emptied.
  EXPECT_EQ(window_->GetUserPassword("bob", buffer), 0);
  EXPECT_EQ(window_->GetUserPassword("alice", buffer), 1);
}

TEST_F(ServerJobTest, PasswordAnswersAreLoggedWithoutThePasswordAndOverLongOnesFail) {
  ComPtr<IPropertyObject> alice = User("alice", "secret");
  // One byte too many: with its closing zero it needs 129 bytes, and the buffer has 128.
  const std::string long_password(128, 'x');
  ComPtr<IPropertyObject> bob = User("bob", long_password);
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  char buffer[128] = {};
  EXPECT_EQ(window_->GetUserPassword("alice", buffer), 1);
  EXPECT_STREQ(buffer, "secret");
  EXPECT_TRUE(Logged("User: 'alice' trying connect to server", kLogInfo));
  EXPECT_EQ(window_->GetUserPassword("mallory", buffer), 0);
  EXPECT_TRUE(Logged(kLogUserNotFound, kLogError));
  // Bob has a grant, so this 0 comes from the length of his password and not from a missing user.
  EXPECT_EQ(window_->GetUserPassword("bob", buffer), 0) << "127 bytes is the most the check can hold";
  EXPECT_TRUE(Logged("longer than 127 bytes", kLogError));
  // Goes through every server line, so the error about bob's password is searched as well as the
  // lines about alice.
  for (const auto& line : ServerLines()) {
    EXPECT_EQ(std::string(line.text).find("secret"), std::string::npos) << line.text;
    EXPECT_EQ(std::string(line.text).find(long_password), std::string::npos);
  }
}

TEST_F(ServerJobTest, ChatToTheJobStaysToAUserIsRelayedToAnUnknownNameIsKeptButNotQueued) {
  ComPtr<IPropertyObject> alice = User("alice", "a");
  ComPtr<IPropertyObject> bob = User("bob", "b");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  ComPtr<IPropertyObjectSet> history;
  // The set is fetched before any message arrives and counted afterwards, so it has to be the live
  // history and not a copy.
  ASSERT_EQ(GetMessages(&history), S_OK);

  // The sender comes first, then the receiver. "North" is the job's own name, which makes this
  // message incoming; the other two receivers make theirs transit, whether the name is known or
  // not.
  window_->OnTextMessage("alice", "North", "hello server");
  window_->OnTextMessage("alice", "bob", "hello bob");
  window_->OnTextMessage("alice", "nobody", "hello?");
  // (A sender without a grant is refused 403 where the transport takes his
  // message, before its answer: what reaches the window was answered 200,
  // and is kept and relayed.)
  ASSERT_EQ(history->count(), 3u);
  struct Expected {
    const char* to;
    uint32_t direction;
  };
  const Expected expected[] = {{"North", kMessageIncoming}, {"bob", kMessageTransit}, {"nobody", kMessageTransit}};
  // Messages stand in the order they arrived, so entry i belongs to the i-th call above.
  for (uint32_t i = 0; i < 3; ++i) {
    ComPtr<IPropertyObject> message;
    history->get_at(i, &message);
    const MessageFields fields = ReadMessage(message.Get());
    EXPECT_EQ(fields.from, "alice");
    EXPECT_EQ(fields.to, expected[i].to);
    EXPECT_EQ(fields.direction, expected[i].direction);
  }
  EXPECT_EQ(window_->QueuedFor("North"), 0u) << "a message to the server is not sent on";
  EXPECT_EQ(window_->QueuedFor("bob"), 1u) << "waits for bob to come online";
  EXPECT_EQ(window_->QueuedFor("nobody"), 0u) << "its queue would never drain";
  EXPECT_TRUE(Logged("unknown user 'nobody'", kLogError));
}

// A stranger asks for a lookup of any name, and a user writes to any name,
// as often as they like: the first of a minute are logged, the rest counted
// in one line when the minute ends, or the server stops. Every message is
// kept all the same.
TEST_F(ServerJobTest, LookupsAndMessagesToUnknownNamesAreLoggedWithinABoundAndTheRestCounted) {
  ComPtr<IPropertyObject> alice = User("alice", "a");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  SetServerType(1, true);
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  char buffer[128] = {};
  // Each round uses a new name, so the bound has to hold for all names together; one kept per name
  // would log all 50.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(window_->GetUserPassword(("nobody" + std::to_string(i)).c_str(), buffer), 0);
    window_->OnTextMessage("alice", "nobody" + std::to_string(i), "hello?");
  }
  // The 51st lookup is past the bound and goes unlogged, but is still answered: the bound limits
  // the log, not the logins.
  EXPECT_EQ(window_->GetUserPassword("alice", buffer), 1);
  EXPECT_EQ(history->count(), 50u);
  // Counts lines that hold the text; a line with the text twice counts once.
  auto count = [&](const std::string& text) {
    int found = 0;
    for (const auto& line : ServerLines()) found += std::string(line.text).find(text) != std::string::npos;
    return found;
  };
  EXPECT_EQ(count("trying connect to server"), static_cast<int>(kLoggedLookupsPerMinute));
  EXPECT_EQ(count(kLogUserNotFound), static_cast<int>(kLoggedLookupsPerMinute));
  EXPECT_EQ(count("Message to unknown user"), static_cast<int>(kLoggedUndeliverablePerMinute));
  // Stopping writes the summary lines without waiting for the minute to end.
  SetServerType(0, true);
  // 51 lookups less 20 logged leave 31; 50 of the 51 found no user, and less the same 20 that
  // leaves 30. The 50 messages less 20 logged leave 30 too.
  EXPECT_TRUE(Logged("31 more password lookups within 60 s not logged, 30 of them for users not found", kLogError));
  EXPECT_TRUE(
      Logged("30 more messages to unknown users within 60 s kept in the history, not sent, not logged", kLogError));
}

TEST_F(ServerJobTest, TheHistoryIsSavedWhenTheServerStopsAndItsUnsentMessagesQueueAgain) {
  ComPtr<IPropertyObject> alice = User("alice", "a");
  ComPtr<IPropertyObject> bob = User("bob", "b");
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  window_->OnTextMessage("alice", "bob", "see you at the base");
  // Here the receiver comes first and the sender second, the other way round from OnTextMessage.
  ASSERT_EQ(AddOutgoingMessage("alice", "North", "from the office"), S_OK);
  EXPECT_EQ(window_->QueuedFor("alice"), 1u) << "the server's own message";
  SetServerType(0, true);
  EXPECT_TRUE(std::filesystem::exists(GetHistoryFilePath()));
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  EXPECT_EQ(history->count(), 0u) << "let go with the server";

  // The job opened again: its grants, then the server.
  window_.reset();
  OpenServerJob(false);
  Grant(alice.Get(), "alice");
  Grant(bob.Get(), "bob");
  SetServerType(1, true);
  // Has to be fetched again: the set from before belongs to the stopped server and is empty.
  ASSERT_EQ(GetMessages(&history), S_OK);
  EXPECT_EQ(history->count(), 2u);
  // Each of the two saved messages is back in its own receiver's queue, the relayed one for bob
  // and the server's own for alice.
  EXPECT_EQ(window_->QueuedFor("bob"), 1u);
  EXPECT_EQ(window_->QueuedFor("alice"), 1u);
}

}  // namespace
