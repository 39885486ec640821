// The server's chat history when its file cannot be written: the messages
// stay with the server and go into the next save; a save that is the
// server's last (its project closes) leaves them in the history's journal,
// which the next start reads, and the log says so. The journal cut by a
// kill, the bound of one user's day and a journal that cannot be written;
// a message kept whole that goes in pieces. The chat comes from the Python
// peer of tools/sip-peer over loopback.
#include <set>
#include <sstream>

#include "collaboration/server/history_bounds.h"
#include "collaboration/server/tests/history_server_fixture.h"

namespace {

using HistoryKeptTest = HistoryServerTest;

TEST_F(HistoryKeptTest, MessagesAFailedSaveCouldNotWriteStayAndGoIntoTheNextSave) {
  StartServer();
  const std::string path = BlockHistoryFile();
  RunPeer("alice", "secret", {"login", "message bob - meet at the base", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == 1; }));

  SetServerType(0, true);
  EXPECT_TRUE(Logged("The chat history could not be saved to \"" + path +
                         "\"; its 1 message is kept and saved again at the next save",
                     kLogError));
  EXPECT_EQ(HistoryCount(), 1u) << "nothing the save could not write is let go";

  // The way is free again; the server comes back and still relays the
  // kept message to bob.
  std::filesystem::remove_all(path);
  SetServerType(1, true);
  EXPECT_EQ(HistoryCount(), 1u) << "the file is not read over what is kept";
  const std::string report = RunPeer("bob", "pw", {"login", "await-message 20", "bye"});
  EXPECT_NE(report.find("message alice bob meet at the base"), std::string::npos) << report;
  SetServerType(0, true);
  EXPECT_EQ(HistoryCount(), 0u) << "saved, and let go with the server";
  ASSERT_TRUE(std::filesystem::is_regular_file(path));

  // The job opened again reads the message back, relayed and acknowledged.
  window_.reset();
  OpenServerJob(false);
  Grant(alice_.Get(), "alice");
  Grant(bob_.Get(), "bob");
  SetServerType(1, true);
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_EQ(history->count(), 1u);
  ComPtr<IPropertyObject> message;
  history->get_at(0, &message);
  const MessageFields fields = ReadMessage(message.Get());
  EXPECT_EQ(fields.from, "alice");
  EXPECT_EQ(fields.to, "bob");
  EXPECT_EQ(fields.text, "meet at the base");
  EXPECT_TRUE(fields.sended);
}

TEST_F(HistoryKeptTest, TheLastSaveThatFailsLeavesTheMessagesInTheJournalForTheNextStart) {
  struct Case {
    const char* what;
    bool stopped_first;  // the server switched off (a kept history) before the project closes
  } cases[] = {{"closed while serving", false}, {"closed after a stop", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartServer();
    const std::string path = BlockHistoryFile();
    RunPeer("alice", "secret", {"login", "message bob - one", "message North - two", "bye"});
    ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == 2; }));
    if (c.stopped_first) SetServerType(0, true);
    window_.reset();
    EXPECT_TRUE(Logged("The chat history could not be saved to \"" + path + "\"; its 2 messages are kept in its "
                       "journal \"" + GetHistoryJournalPath(path) + "\", which the next start reads",
                       kLogError));
    EXPECT_EQ(HistoryCount(), 0u);
    std::filesystem::remove_all(path);
    CloseJob();
    // Started again, the server has both, and relays the one to bob.
    StartServer();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two"}));
    const std::string report = RunPeer("bob", "pw", {"login", "await-message 20", "bye"});
    EXPECT_NE(report.find("message alice bob one"), std::string::npos) << report;
    window_.reset();
    CloseJob();
    std::filesystem::remove(path);
  }
}

// A kill part-way through an append leaves a piece of a record at the
// journal's end: the next start takes the whole records before it, and what
// it takes afterwards is read back after the next kill too (nothing is
// appended behind the piece).
TEST_F(HistoryKeptTest, AJournalCutInARecordGivesItsWholeRecordsAndKeepsWhatComesAfter) {
  const std::string journal = GetHistoryJournalPath(GetHistoryFilePath());
  std::string bytes = JournalBeginning(EmptyHistoryFingerprint());
  std::vector<size_t> ends;
  for (uint64_t serial = 1; serial <= 3; ++serial) {
    MessageFields fields;
    fields.from = "alice";
    fields.to = "bob";
    fields.text = "Grüße aus Süd " + std::to_string(serial);
    fields.direction = kMessageTransit;
    fields.time = MessageTimeNow();
    bytes += JournalMessageRecord(serial, fields);
    ends.push_back(bytes.size());
  }
  // Into the third record: its first byte, within its length and check,
  // its first payload byte, all but its last byte.
  const size_t third = ends[2] - ends[1];
  for (size_t cut : {size_t{1}, size_t{7}, size_t{9}, third - 1}) {
    SCOPED_TRACE("cut " + std::to_string(cut) + " bytes into the third record");
    WriteFile(journal, bytes.substr(0, ends[1] + cut));
    StartServer();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Grüße aus Süd 1", "Grüße aus Süd 2"}));
    RunPeer("alice", "secret", {"login", "unicode-message bob - Καλημέρα μετά", "bye"});
    ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == 3; }));
    // What a kill now would leave: the journal as it is on disk.
    const std::string killed = ReadFile(journal);
    window_.reset();
    CloseJob();
    std::filesystem::remove(GetHistoryFilePath());
    WriteFile(journal, killed);
    StartServer();
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Grüße aus Süd 1", "Grüße aus Süd 2", "Καλημέρα μετά"}));
    window_.reset();
    CloseJob();
    std::filesystem::remove(GetHistoryFilePath());
  }
}

// What one user adds to the history in a day, at its edges: the last
// message that fits is taken, the next refused (503) and kept nowhere, said
// once; messages of earlier days do not count, and another user still
// chats.
TEST_F(HistoryKeptTest, OneUsersDayOfChatIsTakenToItsEdgeAndNoFurther) {
  const uint32_t now = MessageTimeNow().Seconds();
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, size_t>> kept;  // (time, bytes) of mallory's messages in the journal
    uint32_t last_bytes;                             // the message that still fits
  };
  std::vector<std::pair<uint32_t, size_t>> messages(1999, {now, 10});
  messages.insert(messages.end(), 20, {now - 86400, 10});
  const size_t room = kHistoryBounds.senderBytesPerDay - 3500;
  const std::vector<std::pair<uint32_t, size_t>> bytes = {
      {now, room / 3}, {now, room / 3}, {now, room - 2 * (room / 3)}, {now - 86400, 900000}};
  const Case cases[] = {{"messages", messages, 10}, {"bytes", bytes, 3500}};
  ASSERT_EQ(kHistoryBounds.senderMessagesPerDay, 2000u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TJournalMessage> kept;
    for (const auto& [time, size] : c.kept) {
      TJournalMessage message;
      message.serial = kept.size() + 1;
      message.fields.from = "mallory";
      message.fields.to = "North";
      message.fields.text = std::string(size, 'x');
      message.fields.time = TGPSTime(time);
      kept.push_back(message);
    }
    ASSERT_EQ(WriteHistoryJournal(GetHistoryJournalPath(GetHistoryFilePath()), EmptyHistoryFingerprint(), kept, {},
                                  nullptr),
              S_OK);
    if (!mallory_) mallory_ = User("mallory", "pw-m");
    const size_t logged = ServerLines().size();
    StartServer();
    const std::string flood =
        RunPeer("mallory", "pw-m",
                {"login", "send-many North 1 edge " + std::to_string(c.last_bytes), "send-many North 1 over", "bye"});
    EXPECT_NE(flood.find("answer edge 1 200"), std::string::npos) << flood;
    EXPECT_NE(flood.find("answer over 1 503"), std::string::npos) << flood;
    const std::string chat = RunPeer("alice", "secret", {"login", "send-many bob 1 still", "bye"});
    EXPECT_NE(chat.find("answer still 1 200"), std::string::npos) << chat;
    EXPECT_EQ(HistoryCount(), kept.size() + 2);
    size_t said = 0;
    const std::vector<TLogLine> lines = ServerLines();
    for (size_t i = logged; i < lines.size(); ++i)
      if (std::string(lines[i].text).find("Chat messages of 'mallory' are refused (503) and not kept") !=
          std::string::npos)
        ++said;
    EXPECT_EQ(said, 1u);
    window_.reset();
    CloseJob();
    std::filesystem::remove(GetHistoryFilePath());
  }
}

// A journal that cannot be written (its name taken by a folder) takes no
// chat: a message is answered 503 and kept nowhere, and the log says why
// once.
TEST_F(HistoryKeptTest, AJournalThatCannotBeWrittenRefusesChatAndSaysWhyOnce) {
  std::filesystem::create_directories(GetHistoryJournalPath(GetHistoryFilePath()));
  StartServer();
  const std::string report = RunPeer("alice", "secret", {"login", "send-many bob 2 kept", "bye"});
  EXPECT_NE(report.find("send-many kept 503:2"), std::string::npos) << report;
  EXPECT_EQ(HistoryCount(), 0u);
  size_t said = 0;
  for (const auto& line : ServerLines())
    if (std::string(line.text).find("The chat history's journal") != std::string::npos) {
      ++said;
      EXPECT_NE(std::string(line.text).find("cannot be written (it is a folder)"), std::string::npos) << line.text;
    }
  EXPECT_EQ(said, 1u);
}

}  // namespace

// A message kept whole before chat went in pieces, as long as a datagram a
// server takes (a peer wrote it, or an older server took it): at its
// addressee's login it goes in pieces, each within the 1,200 bytes every
// path carries and named by a relay id of its own, and the history marks
// the one message delivered once the last piece is answered.
TEST_F(HistoryKeptTest, AMessageKeptWholeBeforeGoesInPiecesAtItsAddresseesLogin) {
  MessageFields fields;
  fields.from = "alice";
  fields.to = "bob";
  for (int i = 0; i < 1800; ++i) fields.text += i % 9 == 8 ? std::string(" ") : std::string("\xCE\xB1");
  fields.direction = kMessageTransit;
  fields.time = MessageTimeNow();
  std::vector<TJournalMessage> kept(1);
  kept[0].serial = 1;
  kept[0].fields = fields;
  ASSERT_EQ(WriteHistoryJournal(GetHistoryJournalPath(GetHistoryFilePath()), EmptyHistoryFingerprint(), kept, {},
                                nullptr),
            S_OK);
  StartServer();
  ASSERT_EQ(HistoryCount(), 1u);
  const std::string done = dir_ + "/bob-done";
  TSIP::testing::PythonPeerRun bob(TSIP::testing::PythonPeerOptions{
      window_->ListeningPort(), "bob", "pw", "North", {"show-wire", "login", "wait-file " + done + " 60", "bye"}});
  ASSERT_TRUE(bob.Started());
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ComPtr<IPropertyObject> message;
  ASSERT_EQ(history->get_at(0, &message), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return ReadMessage(message.Get()).sended; }, 30000)) << bob.Report();
  WriteFile(done, "");
  PumpUntil([&] { return !bob.Running(); }, 30000);
  ASSERT_EQ(bob.Status(), 0) << bob.Report();
  std::string joined;
  std::set<std::string> ids;
  size_t pieces = 0;
  std::istringstream lines(bob.Report());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("message alice bob ", 0) == 0) {
      joined += line.substr(18);
      ++pieces;
    } else if (line.rfind("datagram MESSAGE ", 0) == 0) {
      EXPECT_LE(std::stoul(line.substr(17)), 1200u) << line;
    } else if (line.rfind("relay-id ", 0) == 0) {
      ids.insert(line.substr(9));
    }
  }
  EXPECT_EQ(joined, fields.text);
  EXPECT_GT(pieces, 3u) << bob.Report();
  EXPECT_EQ(ids.size(), pieces) << bob.Report();
  EXPECT_EQ(HistoryCount(), 1u) << "one record, whatever its pieces";
}
