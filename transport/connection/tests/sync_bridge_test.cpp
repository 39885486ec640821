// The bridge from transport threads to the user-interface thread, and the
// connection's user table and message queues, with dialogs that only count.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "platform/com/guid_text.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/window.h"
#include "transport/connection/tests/fake_dialog.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/terminal/method_body.h"

namespace TSIP::testing {
namespace {

class SyncBridge : public ::testing::Test {
 protected:
  void SetUp() override { connection_ = std::make_unique<RecordingConnection>(); }
  // Events come from a transport thread of their own.
  void FromTransport(ISIPTerminalNotify* notify, ISIPDialog* dialog, int code, void* argument, int extra) {
    std::thread([&] { notify->OnTerminalEvent(dialog, code, argument, extra); }).join();
  }
  void Server(ISIPDialog* dialog, int code, void* argument = nullptr, int extra = 0) {
    FromTransport(connection_.get(), dialog, code, argument, extra);
  }
  void Client(ISIPDialog* dialog, int code, void* argument = nullptr, int extra = 0) {
    FromTransport(connection_->ClientNotify(), dialog, code, argument, extra);
  }

  // A dialog of `user` that outlives the connection, which releases every
  // dialog it still holds when it goes (after the test's body has ended).
  FakeDialog& Dialog(const std::string& user) { return dialogs_.emplace_back(user); }
  // A chat message of `sender` to `recipient` as the terminal hands it on.
  static TSIPMessageRecord Chat(const std::string& recipient, const std::string& sender, const std::string& text) {
    TSIPMessageRecord record;
    record.contentType = "text";
    record.contentSubtype = "ascii";
    record.recipient = recipient;
    record.sender = sender;
    record.text = text;
    return record;
  }

  FakeDialog bob_{"bob"};  // outlives the connection that holds it
  std::deque<FakeDialog> dialogs_;
  std::unique_ptr<RecordingConnection> connection_;
};

TEST_F(SyncBridge, ServerEventsReachTheHandlersOnlyWhenTheWindowPumps) {
  Server(&bob_, kEventConfirmed);
  Server(&bob_, kEventEnded, nullptr, kEndSilence);
  Server(nullptr, kEventAckWithoutInvite);
  EXPECT_TRUE(connection_->calls.empty());
  EXPECT_EQ(bob_.refs, 3u);  // one carried by each dialog message

  kvui::Pump();
  ASSERT_EQ(connection_->calls.size(), 3u);
  EXPECT_EQ(connection_->calls[0].what, "connected");
  EXPECT_EQ(connection_->calls[0].dialog, &bob_);
  EXPECT_EQ(connection_->calls[1].what, "closed");
  EXPECT_EQ(connection_->calls[2].what, "connected");
  EXPECT_EQ(connection_->calls[2].code, 1);
  EXPECT_EQ(connection_->calls[2].dialog, nullptr);
  EXPECT_EQ(bob_.refs, 1u);
  EXPECT_EQ(connection_->SyncWindow().Waiting(), 0u);
}

TEST_F(SyncBridge, EveryPostedDialogIsReleasedAlsoWhenNoConnectionWindowIsThere) {
  // A window that lost its connection answers -1 and releases.
  Server(&bob_, kEventConfirmed);
  Server(&bob_, kEventEnded);
  connection_->SyncWindow().SetConnection(nullptr);
  kvui::Pump();
  EXPECT_TRUE(connection_->calls.empty());
  EXPECT_EQ(bob_.refs, 1u);

  // A window destroyed with the messages still queued.
  connection_->SyncWindow().SetConnection(connection_.get());
  Server(&bob_, kEventConfirmed);
  Server(&bob_, kEventEnded);
  EXPECT_EQ(bob_.refs, 3u);
  connection_.reset();
  EXPECT_EQ(bob_.refs, 1u);
  kvui::Pump();
  EXPECT_EQ(bob_.refs, 1u);
}

TEST_F(SyncBridge, AnEventPostedAfterTheWindowIsGoneIsFreedAtOnce) {
  TSyncSIPWnd window(connection_.get(), nullptr);
  DestroyWindow(window.Handle());
  auto event = std::make_unique<TSyncEvent>();
  event->dialog = &bob_;
  EXPECT_FALSE(window.Post(kSyncServerDialogUp, 0, std::move(event)));
  EXPECT_EQ(bob_.refs, 1u);
  EXPECT_EQ(window.Waiting(), 0u);
}

TEST_F(SyncBridge, TheSyncWindowIsAHiddenChildFoundByItsCaption) {
  HWND found = FindWindow(nullptr, "SIPSyncWindow");
  EXPECT_EQ(found, connection_->SyncWindow().Handle());
  EXPECT_FALSE(IsWindowVisible(found));
  EXPECT_EQ(GetDlgCtrlID(found), -1);
}

TEST_F(SyncBridge, LogLinesCarryTheDialogsLabelOrTheBareText) {
  Server(&bob_, kEventLog, const_cast<char*>("Ping!"));
  Client(nullptr, kEventLog, const_cast<char*>("socket closed \xE9"));
  kvui::Pump();
  auto logs = connection_->Of("log");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]->a, "<sip:bob@10.0.0.2>: Ping!");
  EXPECT_EQ(logs[1]->a, "socket closed \xC3\xA9");  // from the peer's code page
  EXPECT_EQ(bob_.refs, 1u);
}

// A peer writes its From as long as a datagram allows: the label in front
// of its dialog's lines is cut as every name the log shows.
TEST_F(SyncBridge, TheDialogsLabelInFrontOfALineIsCutShort) {
  FakeDialog mallory{"mallory"};
  mallory.remoteAddress = "\"" + std::string(3000, 'm') + "\" <sip:mallory@10.0.0.3>";
  Server(&mallory, kEventLog, const_cast<char*>("Ping!"));
  kvui::Pump();
  auto logs = connection_->Of("log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]->a, "\"" + std::string(63, 'm') + "...: Ping!");
  EXPECT_EQ(mallory.refs, 1u);
}

// A client reads a MESSAGE as the protocol gives it: text only, converted
// by its subtype, another subtype an empty text. A server takes only the
// subtypes a client reads, and refuses the rest with 415 before it keeps
// anything.
TEST_F(SyncBridge, ChatTextIsConvertedByItsSubtypeAndOnlyTextIsPassedOn) {
  struct Case {
    const char* type;
    const char* subtype;
    std::string body;
    bool read;         // a client passes it on
    std::string text;  // as the client passes it on
    int refusal;       // a server's answer instead of 200 (0: taken)
  };
  const Case cases[] = {
      {"text", "ascii", "Gr\xFC\xDF", true, "Gr\xC3\xBC\xC3\x9F", 0},
      {"TEXT", "Unicode", std::string("h\0i\0", 4), true, "hi", 0},
      {"text", "html", "<b>x</b>", true, "", kChatUnsupportedMediaCode},
      {"text", "plain", "P1 hello", true, "", kChatUnsupportedMediaCode},
      {"application", "ascii", "x", false, "", kChatUnsupportedMediaCode},
  };
  connection_->AddUser("bob", "pw");
  connection_->AddUser("carol", "pw");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.subtype);
    for (const bool server : {false, true}) {
      SCOPED_TRACE(server ? "server" : "client");
      connection_->calls.clear();
      TSIPMessageRecord record;
      record.contentType = c.type;
      record.contentSubtype = c.subtype;
      record.recipient = "carol";
      record.sender = "bob";
      record.text = c.body;
      if (server) Server(&bob_, kEventMessage, &record);
      else Client(&bob_, kEventMessage, &record);
      kvui::Pump();
      auto texts = connection_->Of("text");
      const bool passed_on = server ? c.refusal == 0 : c.read;
      ASSERT_EQ(texts.size(), passed_on ? 1u : 0u);
      if (server) EXPECT_EQ(record.refusal, c.refusal);
      if (!passed_on) continue;
      EXPECT_EQ(texts[0]->a, "bob");
      EXPECT_EQ(texts[0]->b, "carol");
      EXPECT_EQ(texts[0]->c, c.text);
    }
  }
}

TEST_F(SyncBridge, TheServerNamesTheDialogsUserAsSenderAndTheClientTheFromUser) {
  // bob's dialog carries a MESSAGE whose From header claims alice.
  connection_->AddUser("bob", "pw");
  connection_->AddUser("carol", "pw");
  TSIPMessageRecord forged;
  forged.contentType = "text";
  forged.contentSubtype = "ascii";
  forged.recipient = "carol";
  forged.sender = "alice";
  forged.text = "pay bob";
  Server(&bob_, kEventMessage, &forged);
  Client(&bob_, kEventMessage, &forged);
  kvui::Pump();
  auto texts = connection_->Of("text");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->a, "bob");    // the server believes the login only
  EXPECT_EQ(texts[1]->a, "alice");  // the server names the original sender
  EXPECT_EQ(texts[1]->b, "carol");
}

// A server judges chat before anything keeps it: a text that holds a NUL
// character as the server reads it (in the code page or as UTF-16, in any
// script) is refused 400, a message from a user its table no longer holds
// 403; neither reaches the window. Whatever the From header claims, the
// dialog's user is the sender judged.
TEST_F(SyncBridge, AServerRefusesChatWithANulOrFromAUserNoLongerInItsTable) {
  connection_->AddUser("bob", "pw");
  connection_->AddUser("carol", "pw");
  FakeDialog& gone = Dialog("mallory");
  struct Case {
    FakeDialog* dialog;
    const char* subtype;
    std::string body;
    int refusal;
  };
  const Case cases[] = {
      {&bob_, "ascii", std::string("nul-1 abc\0def", 13), kChatBadTextCode},
      {&bob_, "ascii", std::string("nul-2 \0hidden", 13), kChatBadTextCode},
      {&bob_, "unicode", std::string("n\0u\0l\0\0\0x\0", 10), kChatBadTextCode},
      {&bob_, "unicode", std::string("\xBA\x03\x00\x00\xB1\x03", 6), kChatBadTextCode},  // Greek, a NUL between
      {&bob_, "ascii", "Gr\xFC\xDF" "e", 0},
      {&bob_, "unicode", std::string("\x4B\x6D\xCF\x91", 4), 0},  // Chinese
      {&gone, "ascii", "after his removal", kChatForbiddenCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog->GetRemoteUser() + " " + c.subtype + " " + std::to_string(c.refusal));
    connection_->calls.clear();
    TSIPMessageRecord record = Chat("carol", "bob", c.body);
    record.contentSubtype = c.subtype;
    Server(c.dialog, kEventMessage, &record);
    EXPECT_EQ(record.refusal, c.refusal);
    if (c.refusal != 0) EXPECT_FALSE(record.why.empty());
    kvui::Pump();
    EXPECT_EQ(connection_->Of("text").size(), c.refusal == 0 ? 1u : 0u);
  }
}

TEST_F(SyncBridge, AClientsUserListIsADeepCopyAndTheServerIgnoresLists) {
  {
    TSIPUserList list;
    list.users = {{"bob", 1}, {"carol", 0}};
    Client(nullptr, kEventUserList, &list);
    Server(&bob_, kEventUserList, &list);
  }  // the terminal's list is gone before the window pumps
  kvui::Pump();
  auto lists = connection_->Of("users");
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0]->code, 2);
  EXPECT_EQ(lists[0]->users[0].name, "bob");
  EXPECT_EQ(lists[0]->users[0].status, 1);
  EXPECT_EQ(lists[0]->users[1].name, "carol");
}

TEST_F(SyncBridge, ARefusedClientHearsOfItBeforeTheDialogCloses) {
  Client(&bob_, kEventEnded, nullptr, kEndForbidden);
  Client(&bob_, kEventConfirmed);
  kvui::Pump();
  ASSERT_EQ(connection_->calls.size(), 3u);
  EXPECT_EQ(connection_->calls[0].what, "connected");
  EXPECT_EQ(connection_->calls[0].code, 0x000400C3);
  EXPECT_EQ(connection_->calls[1].what, "closed");
  EXPECT_EQ(connection_->calls[2].what, "connected");
  EXPECT_EQ(connection_->calls[2].dialog, nullptr);  // 2026 carries no dialog
  EXPECT_EQ(bob_.refs, 1u);
}

class ConnectionQueues : public SyncBridge {
 protected:
  void Online(FakeDialog& dialog) {
    Server(&dialog, kEventConfirmed);
    kvui::Pump();
  }
  void Ack(FakeDialog& dialog, int serial) {
    Server(&dialog, kEventMessageAck, reinterpret_cast<void*>(static_cast<intptr_t>(serial)));
    kvui::Pump();
  }
};

TEST_F(ConnectionQueues, MessagesForAnOfflineUserGoOutOneByOneAsTheyAreAcknowledged) {
  connection_->AddUser("bob", "pw");
  const int32_t first = connection_->QueueTextMessage("bob", "alice", "one");
  const int32_t second = connection_->QueueTextMessage("bob", "alice", "two \xE2\x82\xAC");
  EXPECT_NE(first, second);
  EXPECT_TRUE(bob_.texts.empty());

  Online(bob_);
  EXPECT_EQ(connection_->UserStatus("bob"), 1);
  ASSERT_EQ(bob_.texts.size(), 1u);
  EXPECT_EQ(bob_.texts[0], std::make_pair(std::string("alice"), std::string("one")));

  Ack(bob_, 999);  // a PING's or another transaction's 2xx
  EXPECT_TRUE(connection_->Of("delivered").empty());
  Ack(bob_, bob_.serial);
  ASSERT_EQ(connection_->Of("delivered").size(), 1u);
  EXPECT_EQ(connection_->Of("delivered")[0]->code, first);
  ASSERT_EQ(bob_.texts.size(), 2u);
  EXPECT_EQ(bob_.texts[1].second, "two \x80");  // in the peer's code page

  Ack(bob_, bob_.serial);
  EXPECT_EQ(connection_->QueuedFor("bob"), 0u);
}

TEST_F(ConnectionQueues, ALateAcknowledgementOfAResentHeadDoesNotSkipTheNextMessage) {
  connection_->AddUser("bob", "pw");
  Online(bob_);
  connection_->QueueTextMessage("bob", "alice", "one");
  connection_->QueueTextMessage("bob", "alice", "two");
  const int oldSerial = bob_.serial;
  Server(&bob_, kEventEnded);
  kvui::Pump();
  Online(bob_);  // the head goes out again
  ASSERT_EQ(bob_.texts.size(), 2u);
  const int resentSerial = bob_.serial;
  Ack(bob_, oldSerial);  // the first copy arrived after all: "two" follows
  ASSERT_EQ(bob_.texts.size(), 3u);
  Ack(bob_, resentSerial);  // the copy's acknowledgement is not "two"'s
  ASSERT_EQ(connection_->Of("delivered").size(), 1u);
  EXPECT_EQ(bob_.texts.size(), 3u);
  Ack(bob_, bob_.serial);
  EXPECT_EQ(connection_->Of("delivered").size(), 2u);
}

// A relay is taken whatever its length (a peer's message may fill a
// receiver's 4,096 bytes), and goes in pieces as the addressee's dialog
// carries them when its turn comes, each once the one before it was
// answered and each named by the message's relay id, its number and their
// count; it is delivered once the last is answered. A dialog that carries
// not one of its letters leaves it unsent, and the one behind it goes.
TEST_F(ConnectionQueues, ARelayGoesInPiecesOfTheAddresseesRoomAndOneThatFitsNoLetterNeverHoldsHisQueue) {
  FakeDialog& alice = Dialog("alice");
  connection_->AddUser("alice", "pw");
  connection_->AddUser("bob", "pw");
  Online(alice);
  bob_.room = 8;
  Online(bob_);
  for (const char* text : {"123456789", "\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB\xCE\xBB"}) {
    TSIPMessageRecord record = Chat("bob", "alice", text);
    Server(&alice, kEventMessage, &record);
    EXPECT_EQ(record.refusal, 0) << text;
  }
  kvui::Pump();
  const int32_t id = connection_->QueueTextMessage("bob", "alice", "123456789abcdefgh", "id.0");
  const std::vector<std::string> pieces = {"12345678", "9abcdefg", "h"};
  for (size_t k = 0; k < pieces.size(); ++k) {
    ASSERT_EQ(bob_.texts.size(), k + 1);
    EXPECT_EQ(bob_.texts.back().second, pieces[k]);
    EXPECT_EQ(bob_.relayIds.back(), "id.0-" + std::to_string(k + 1) + "-3");
    EXPECT_TRUE(connection_->Of("delivered").empty());
    Ack(bob_, bob_.serial);
  }
  ASSERT_EQ(connection_->Of("delivered").size(), 1u);
  EXPECT_EQ(connection_->Of("delivered")[0]->code, id);

  // His next dialog carries less than one letter of the next message: it
  // leaves the queue unsent, and the one behind it goes.
  Server(&bob_, kEventEnded);
  kvui::Pump();
  FakeDialog& again = Dialog("bob");
  again.room = 0;
  const int32_t lost = connection_->QueueTextMessage("bob", "alice", "123456");
  connection_->QueueTextMessage("bob", "alice", "");
  Online(again);
  const auto notSent = connection_->Of("notsent");
  ASSERT_EQ(notSent.size(), 1u);
  EXPECT_EQ(notSent[0]->code, kNotSentNoRoom);
  EXPECT_EQ(notSent[0]->b, std::to_string(lost));
  ASSERT_EQ(again.texts.size(), 1u);
  EXPECT_EQ(again.texts[0].second, "");
  connection_->RemoveUser("bob");
}

TEST_F(ConnectionQueues, UserListsGoToTheOthersAndStatusIsBroadcast) {
  FakeDialog& carol = Dialog("carol");
  connection_->AddUser("bob", "pw");
  Online(bob_);
  EXPECT_TRUE(bob_.userLists.empty());  // alone in the table: no list, no receiver
  connection_->AddUser("carol", "pw");
  ASSERT_EQ(bob_.userLists.size(), 1u);  // carol added, offline
  EXPECT_EQ(bob_.userLists[0][0].name, "carol");
  EXPECT_EQ(bob_.userLists[0][0].status, 0);

  Online(carol);
  ASSERT_EQ(carol.userLists.size(), 1u);
  EXPECT_EQ(carol.userLists[0][0].name, "bob");
  EXPECT_EQ(carol.userLists[0][0].status, 1);
  ASSERT_EQ(bob_.userLists.size(), 2u);
  EXPECT_EQ(bob_.userLists[1][0].status, 1);

  connection_->RemoveUser("carol");
  EXPECT_EQ(bob_.userLists.back()[0].status, 2);
  EXPECT_EQ(carol.refs, 1u);
  connection_->RemoveUser("nobody");
}

TEST_F(ConnectionQueues, OnlyTheUsersOwnDialogTakesHimOffline) {
  FakeDialog& older = Dialog("bob");
  connection_->AddUser("bob", "pw");
  Online(older);
  Online(bob_);
  Server(&older, kEventEnded);
  kvui::Pump();
  EXPECT_EQ(connection_->UserStatus("bob"), 1);
  Server(&bob_, kEventEnded);
  kvui::Pump();
  EXPECT_EQ(connection_->UserStatus("bob"), 0);
  EXPECT_EQ(older.refs, 1u);
  EXPECT_EQ(bob_.refs, 1u);
}

TEST(MessageIds, TheCounterWrapsToOneAndNeverGivesZero) {
  SetMessageCounter(2147483646);
  EXPECT_EQ(NextMessageId(), 2147483647);
  EXPECT_EQ(NextMessageId(), 1);
  SetMessageCounter(0);
}

TEST_F(ConnectionQueues, FileTransfersOfUnknownUsersAndIdsAreRefused) {
  // Each file that is not offered is said, with why: in the log, beside
  // its name, and to whoever handed it over.
  const auto refused = [&](const char* to, const std::string& path, const std::string& why) {
    SCOPED_TRACE(std::string(to) + " " + path);
    const size_t before = connection_->Of("log").size();
    EXPECT_EQ(connection_->SendFileTo(to, path, ""), GUID_NULL);
    EXPECT_EQ(connection_->FileRefusal(), why);
    const std::vector<const Call*> logged = connection_->Of("log");
    ASSERT_EQ(logged.size(), before + 1);
    EXPECT_EQ(logged.back()->code, kLogRefusal);
    EXPECT_EQ(logged.back()->a, "File '" + path.substr(path.rfind('/') + 1) + "' not sent to " + to + ": " + why);
  };
  refused("nobody", "/etc/hostname", "nobody is not a user of this job");
  connection_->AddUser("bob", "pw");
  refused("bob", "/etc/hostname", "bob is not online");
  Online(bob_);
  refused("bob", "/etc/hostname", "its transfer could not be started");  // the dialog makes none
  refused("bob", "/nowhere/Rapor.pdf", "it cannot be read: No such file or directory");
  refused("bob", "/etc", "it is no regular file");
  refused("bob", "/etc/Ölçüm_İstanbul.txt",
          "its name holds characters the code page WINDOWS-1252 cannot hold: \xC4\xB0");
  const GUID unknown = *kv::GuidFromText("{00000000-0000-0000-0000-000000000001}");
  std::string status;
  int percent = 0;
  EXPECT_EQ(connection_->GetFileTransferState(unknown, &status, &percent), -1);
  EXPECT_EQ(connection_->CancelFileTransfer(unknown), 1);
}

TEST_F(ConnectionQueues, PasswordsAreReadFromASnapshotThatFollowsTheTable) {
  char buffer[128];
  EXPECT_EQ(connection_->GetUserPassword("bob", buffer), 0);
  connection_->AddUser("bob", "p\xC3\xA4ss");
  std::thread([&] { EXPECT_EQ(connection_->GetUserPassword("bob", buffer), 1); }).join();
  EXPECT_STREQ(buffer, "p\xE4ss");
  connection_->AddUser("bob", std::string(128, 'x'));  // cannot fit the buffer
  EXPECT_EQ(connection_->GetUserPassword("bob", buffer), 0);
  connection_->RemoveUser("bob");
  EXPECT_EQ(connection_->GetUserPassword("bob", buffer), 0);
}

}  // namespace
}  // namespace TSIP::testing
