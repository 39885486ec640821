// A server's chat on a slow or failing disk: the real server window of
// history_server_fixture.h, chat from the Python peer of tools/sip-peer over
// loopback, the syncs of the history's journal slowed, held or made to fail
// by the history store's test seams (set before the window is made). Each
// message is answered 200 only once a sync holds it, and a sync serves every
// message appended before it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "collaboration/server/history_bounds.h"
#include "collaboration/server/tests/history_server_fixture.h"

namespace {

using TSIP::testing::PythonPeerOptions;
using TSIP::testing::PythonPeerRun;

class ChatIntakeTest : public HistoryServerTest {
 protected:
  void TearDown() override {
    // A test that failed half-way may leave a seam's FIFO in the server's
    // way: whatever waits there, or comes there at the stop, goes on. A
    // reader waiting for a writer gets one, and then the end of it; one
    // that comes later opens a plain file, which ends at once.
    for (const std::string& fifo : fifos_) {
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      WriteFile(fifo + ".ended", "");
      ::rename((fifo + ".ended").c_str(), fifo.c_str());
      if (fd >= 0) ::close(fd);
    }
    for (const char* seam : {"KV_TEST_JOURNAL_SYNC_MS", "KV_TEST_FAIL_JOURNAL_SYNC", "KV_TEST_HOLD_TAKEN_CHAT",
                             "KV_TEST_HOLD_JOURNAL_SYNC", "KV_TEST_HOLD_CHAT_SYNC"})
      unsetenv(seam);
    HistoryServerTest::TearDown();
  }
  std::unique_ptr<PythonPeerRun> Spawn(const std::string& user, const std::string& password,
                                       const std::vector<std::string>& steps) {
    auto peer = std::make_unique<PythonPeerRun>(PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
    EXPECT_TRUE(peer->Started());
    return peer;
  }
  // The history's texts that begin with `prefix`, with how often each is there.
  std::map<std::string, int> Kept(const std::string& prefix) {
    std::map<std::string, int> kept;
    for (const std::string& text : Texts())
      if (text.rfind(prefix, 0) == 0) ++kept[text];
    return kept;
  }
  std::string JournalBytes() { return ReadFile(std::string(GetHistoryJournalPath(GetHistoryFilePath()))); }
  // The FIFO opened for writing once the server's seam opened it to read,
  // pumping meanwhile; -1 when it never did.
  int OpenWriter(const std::string& fifo) {
    int fd = -1;
    PumpUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30000);
    return fd;
  }
  // The same, unless `peer` ended first (-1 then): the server answered it
  // without waiting at the seam.
  int OpenWriterUnlessEnded(const std::string& fifo, PythonPeerRun& peer) {
    int fd = -1;
    PumpUntil([&] { return (fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0 || !peer.Running(); },
              30000);
    return fd;
  }
  std::string MakeFifo(const std::string& name) {
    const std::string fifo = dir_ + "/" + name;
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fifos_.push_back(fifo);
    return fifo;
  }
  // Whether the history holds `text`, acknowledged by its addressee.
  bool Sent(const std::string& text) {
    ComPtr<IPropertyObjectSet> history;
    if (GetMessages(&history) != S_OK || !history) return false;
    for (uint32_t i = 0; i < history->count(); ++i) {
      ComPtr<IPropertyObject> message;
      history->get_at(i, &message);
      const MessageFields fields = ReadMessage(message.Get());
      if (fields.text == text && fields.sended) return true;
    }
    return false;
  }
  // Pumps until the journal holds `part` (a message's text as it keeps it).
  bool Appended(const std::string& part) {
    return PumpUntil([&] { return JournalBytes().find(part) != std::string::npos; }, 30000);
  }
  // One try-body step of the peer for `text` as a client sends it: in
  // UTF-16 (subtype "unicode"), which holds every script.
  static std::string TryText(const std::string& to, const std::string& text) {
    return "try-body " + to + " unicode " + Hex(TSIP::TCodePage::ToUtf16(text)) + " 60";
  }
  static std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
  }

  std::vector<std::string> fifos_;  // the seams' FIFOs this test made
};

// The answers of the peer's send-many step: {text: code}.
std::map<std::string, std::string> Answers(const std::string& report, const std::string& prefix) {
  std::map<std::string, std::string> codes;
  const std::regex line("^answer " + prefix + " (\\d+) (\\S+)$");
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) codes[prefix + " " + match[1].str()] = match[2].str();
  }
  return codes;
}

// The texts of the messages from `sender` in a peer's report, in the order
// they came.
std::vector<std::string> Received(const std::string& report, const std::string& sender) {
  std::vector<std::string> texts;
  std::istringstream in(report);
  const std::string start = "message " + sender + " ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) != 0) continue;
    const size_t text = line.find(' ', start.size());
    if (text != std::string::npos) texts.push_back(line.substr(text + 1));
  }
  return texts;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Two users' bursts (each sync of the journal 100 ms slower, so that many
// messages wait for each) cut part-way by the server's stop, wherever it
// falls: the history holds exactly the messages answered 200, each once;
// those that waited for their sync when the intake closed are neither
// answered nor kept.
TEST_F(ChatIntakeTest, TheHistoryHoldsExactlyTheMessagesAnsweredWhereverTheStopFalls) {
  setenv("KV_TEST_JOURNAL_SYNC_MS", "100", 1);
  mallory_ = User("mallory", "pw-m");
  StartServer();
  const std::string prefixes[] = {"Alice-burst", "Mallory-burst"};
  auto alice = Spawn("alice", "secret", {"login", "send-many bob 300 Alice-burst 0 8"});
  auto mallory = Spawn("mallory", "pw-m", {"login", "send-many North 300 Mallory-burst 0 8"});
  ASSERT_TRUE(PumpUntil([&] { return Kept(prefixes[0]).size() >= 16 && Kept(prefixes[1]).size() >= 16; }, 60000));
  SetServerType(0, true);
  ASSERT_TRUE(PumpUntil([&] { return !alice->Running() && !mallory->Running(); }, 60000));

  SetServerType(1, true);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(prefixes[i]);
    const auto answers = Answers((i == 0 ? alice : mallory)->Report(), prefixes[i]);
    ASSERT_EQ(answers.size(), 300u);
    std::map<std::string, int> answered;
    for (const auto& [text, code] : answers) {
      if (code == "200") answered[text] = 1;
      // No answer, or the ended dialog's, once the stop began.
      else EXPECT_TRUE(code == "none" || code == "481") << text << " " << code;
    }
    EXPECT_EQ(Kept(prefixes[i]), answered);
  }
}

// A message held on disk before its answer (the store's seam) while five
// more of alice's are appended behind it, then every sync fails: the one
// sync that covered the five answers each 503, and the journal holds none of
// them (it is cut back to what its last good sync held); the held message,
// on disk before, is answered 200 and kept, after a restart too.
TEST_F(ChatIntakeTest, ASyncThatFailsAnswersEveryMessageItCovered503AndKeepsNone) {
  const std::string fifo = dir_ + "/hold-taken-chat";
  const std::string failing = dir_ + "/syncs-fail";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  setenv("KV_TEST_HOLD_TAKEN_CHAT", fifo.c_str(), 1);
  setenv("KV_TEST_FAIL_JOURNAL_SYNC", failing.c_str(), 1);
  StartServer();
  const std::string held = "Held on disk \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1";
  auto first = Spawn("alice", "secret", {"login", "try-body bob unicode " + Hex(TSIP::TCodePage::ToUtf16(held)) + " 30"});
  const int writer = OpenWriter(fifo);
  ASSERT_GE(writer, 0) << "the server held no message at the seam";
  auto behind = Spawn("alice", "secret", {"login", "send-many bob 5 Behind 0 30"});
  EXPECT_TRUE(PumpUntil([&] { return Occurrences(JournalBytes(), "Behind ") == 5; }, 30000))
      << "the five are appended while the held message waits";
  WriteFile(failing, "");
  ::close(writer);
  ASSERT_TRUE(PumpUntil([&] { return !first->Running() && !behind->Running(); }, 60000));

  EXPECT_NE(first->Report().find("message answered 200"), std::string::npos) << first->Report();
  const std::map<std::string, std::string> refused = {
      {"Behind 1", "503"}, {"Behind 2", "503"}, {"Behind 3", "503"}, {"Behind 4", "503"}, {"Behind 5", "503"}};
  EXPECT_EQ(Answers(behind->Report(), "Behind"), refused);
  EXPECT_EQ(JournalBytes().find("Behind"), std::string::npos) << "the journal holds none of the five";
  EXPECT_TRUE(Logged("cannot be written (Input/output error): chat messages are refused (503)", kLogError));
  EXPECT_EQ(Kept(""), (std::map<std::string, int>{{held, 1}}));

  ::unlink(failing.c_str());
  SetServerType(0, true);
  SetServerType(1, true);
  EXPECT_EQ(Kept(""), (std::map<std::string, int>{{held, 1}}));
}

// A message a failed sync refused was never kept, and counts against no
// bound: mallory, one message short of a user's day, has three refused
// while the disk fails; once the journal is written again, his day's last
// message is taken and the one after it refused.
TEST_F(ChatIntakeTest, AMessageAFailedSyncRefusedCountsAgainstNoBound) {
  const uint32_t now = MessageTimeNow().Seconds();
  std::vector<TJournalMessage> kept(kHistoryBounds.senderMessagesPerDay - 1);
  for (size_t i = 0; i < kept.size(); ++i) {
    kept[i].serial = i + 1;
    kept[i].fields.from = "mallory";
    kept[i].fields.to = "North";
    kept[i].fields.text = "Nachricht " + std::to_string(i + 1);
    kept[i].fields.time = TGPSTime(now);
  }
  ASSERT_EQ(WriteHistoryJournal(GetHistoryJournalPath(GetHistoryFilePath()), EmptyHistoryFingerprint(), kept, {},
                                nullptr),
            S_OK);
  const std::string failing = dir_ + "/syncs-fail";
  setenv("KV_TEST_FAIL_JOURNAL_SYNC", failing.c_str(), 1);
  mallory_ = User("mallory", "pw-m");
  StartServer();
  WriteFile(failing, "");
  const std::string refused = RunPeer("mallory", "pw-m", {"login", "send-many North 3 lost", "bye"});
  EXPECT_NE(refused.find("send-many lost 503:3"), std::string::npos) << refused;
  ::unlink(failing.c_str());
  ASSERT_TRUE(PumpUntil([&] { return Logged("is written again: chat messages are taken", kLogEvent); }, 30000));

  const std::string day =
      RunPeer("mallory", "pw-m", {"login", "send-many North 1 edge", "send-many North 1 over", "bye"});
  EXPECT_NE(day.find("answer edge 1 200"), std::string::npos) << day;
  EXPECT_NE(day.find("answer over 1 503"), std::string::npos) << day;
  EXPECT_EQ(HistoryCount(), kept.size() + 1);
}

// A sync of the journal fails while a second message is appended behind
// the one it syncs: the failed sync cuts that message's record off as well,
// so it is answered 503 and never reaches bob, though it waits for a batch
// of its own. Once the journal is written again the next message is
// answered 200 and relayed; a restart holds it alone.
TEST_F(ChatIntakeTest, AMessageAppendedWhileASyncFailsIsRefusedAndNeverRelayed) {
  const std::string fifo = MakeFifo("hold-journal-sync");
  const std::string failing = dir_ + "/syncs-fail";
  setenv("KV_TEST_HOLD_JOURNAL_SYNC", fifo.c_str(), 1);
  setenv("KV_TEST_FAIL_JOURNAL_SYNC", failing.c_str(), 1);
  StartServer();
  const std::string bob_done = dir_ + "/bob-done";
  auto bob = Spawn("bob", "pw", {"login", "wait-file " + bob_done + " 120"});
  ASSERT_TRUE(PumpUntil([&] { return window_->UserStatus("bob") == 1; }, 30000));
  const std::string first_text = "Sync-first Grüße aus dem Feld";
  const std::string during_text = "Sync-during Καλημέρα 测量 שָׁלוֹם";
  const std::string after_text = "Sync-after مَرْحَبًا Türkçe Tiếng Việt ภาษาไทย";

  auto first = Spawn("alice", "secret", {"login", TryText("bob", first_text)});
  const int writer = OpenWriter(fifo);
  ASSERT_GE(writer, 0) << "no sync of the journal waited at the seam";
  auto during = Spawn("alice", "secret", {"login", TryText("bob", during_text)});
  EXPECT_TRUE(Appended("Sync-during")) << "the second message is appended while the first one's sync runs";
  WriteFile(failing, "");
  ::unlink(fifo.c_str());
  ::close(writer);
  ASSERT_TRUE(PumpUntil([&] { return !first->Running() && !during->Running(); }, 60000));
  EXPECT_NE(first->Report().find("message answered 503"), std::string::npos) << first->Report();
  EXPECT_NE(during->Report().find("message answered 503"), std::string::npos) << during->Report();
  EXPECT_EQ(JournalBytes().find("Sync-"), std::string::npos) << "the journal holds neither";
  EXPECT_TRUE(Kept("Sync-").empty());

  ::unlink(failing.c_str());
  ASSERT_TRUE(PumpUntil([&] { return Logged("is written again: chat messages are taken", kLogEvent); }, 30000));
  const std::string after = RunPeer("alice", "secret", {"login", TryText("bob", after_text), "bye"});
  EXPECT_NE(after.find("message answered 200"), std::string::npos) << after;
  ASSERT_TRUE(PumpUntil([&] { return Sent(after_text); }, 30000));
  WriteFile(bob_done, "");
  ASSERT_TRUE(PumpUntil([&] { return !bob->Running(); }, 30000));
  EXPECT_EQ(Received(bob->Report(), "alice"), std::vector<std::string>{after_text}) << bob->Report();
  EXPECT_EQ(Kept("Sync-"), (std::map<std::string, int>{{after_text, 1}}));
  SetServerType(0, true);
  SetServerType(1, true);
  EXPECT_EQ(Kept("Sync-"), (std::map<std::string, int>{{after_text, 1}}));
}

// What a sync holds is what was appended before it began: a message
// appended while the sync of the one before it runs (and succeeds) waits
// for a sync of its own, and when that one fails it is answered 503 and
// kept nowhere, after a restart too.
TEST_F(ChatIntakeTest, AMessageAppendedWhileAGoodSyncRunsWaitsForASyncOfItsOwn) {
  const std::string fifo = MakeFifo("hold-journal-sync");
  const std::string failing = dir_ + "/syncs-fail";
  setenv("KV_TEST_HOLD_JOURNAL_SYNC", fifo.c_str(), 1);
  setenv("KV_TEST_FAIL_JOURNAL_SYNC", failing.c_str(), 1);
  StartServer();
  const std::string first_text = "Durable-first Ölförderung ğüşıöç";
  const std::string during_text = "Durable-during Ελληνικά 中文 עִבְרִית";
  auto first = Spawn("alice", "secret", {"login", TryText("North", first_text)});
  const int writer = OpenWriter(fifo);
  ASSERT_GE(writer, 0) << "no sync of the journal waited at the seam";
  auto during = Spawn("alice", "secret", {"login", TryText("North", during_text)});
  EXPECT_TRUE(Appended("Durable-during")) << "the second message is appended while the first one's sync runs";
  ::close(writer);
  ASSERT_TRUE(PumpUntil([&] { return !first->Running(); }, 60000));
  EXPECT_NE(first->Report().find("message answered 200"), std::string::npos) << first->Report();

  const int again = OpenWriterUnlessEnded(fifo, *during);
  ASSERT_GE(again, 0) << "the second message was answered without a sync of its own: " << during->Report();
  WriteFile(failing, "");
  ::unlink(fifo.c_str());
  ::close(again);
  ASSERT_TRUE(PumpUntil([&] { return !during->Running(); }, 60000));
  EXPECT_NE(during->Report().find("message answered 503"), std::string::npos) << during->Report();
  EXPECT_EQ(Kept("Durable-"), (std::map<std::string, int>{{first_text, 1}}));
  ::unlink(failing.c_str());
  SetServerType(0, true);
  SetServerType(1, true);
  EXPECT_EQ(Kept("Durable-"), (std::map<std::string, int>{{first_text, 1}}));
}

// A message that is exactly the last record a good sync held, though it
// waited in the batch after that sync's: when its own batch's sync fails,
// it is on disk all the same and answered 200 (and kept, after a restart
// too); the one appended after it, which that failed sync cut off, is
// answered 503 and kept nowhere.
TEST_F(ChatIntakeTest, TheLastRecordAGoodSyncHeldIsAnswered200WhenItsOwnBatchFails) {
  const std::string fifo = MakeFifo("hold-chat-sync");
  const std::string failing = dir_ + "/syncs-fail";
  setenv("KV_TEST_HOLD_CHAT_SYNC", fifo.c_str(), 1);
  setenv("KV_TEST_FAIL_JOURNAL_SYNC", failing.c_str(), 1);
  StartServer();
  const std::string texts[] = {"Edge-1 Vermessung ของที่ดิน", "Edge-2 Đo đạc ruộng đất",
                               "Edge-3 قِيَاسُ الأَرْض"};
  auto first = Spawn("alice", "secret", {"login", TryText("bob", texts[0])});
  const int before_first = OpenWriter(fifo);
  ASSERT_GE(before_first, 0) << "the first batch did not wait before its sync";
  auto second = Spawn("alice", "secret", {"login", TryText("bob", texts[1])});
  EXPECT_TRUE(Appended("Edge-2")) << "the second message is appended before the first batch's sync begins";
  // The first batch's sync holds both records; the second message waits
  // in the next batch.
  ::close(before_first);
  ASSERT_TRUE(PumpUntil([&] { return !first->Running(); }, 60000));
  EXPECT_NE(first->Report().find("message answered 200"), std::string::npos) << first->Report();
  const int before_second = OpenWriterUnlessEnded(fifo, *second);
  ASSERT_GE(before_second, 0) << "the second batch did not wait before its sync: " << second->Report();
  auto third = Spawn("alice", "secret", {"login", TryText("bob", texts[2])});
  EXPECT_TRUE(Appended("Edge-3"));
  WriteFile(failing, "");
  ::unlink(fifo.c_str());
  ::close(before_second);
  ASSERT_TRUE(PumpUntil([&] { return !second->Running() && !third->Running(); }, 60000));
  EXPECT_NE(second->Report().find("message answered 200"), std::string::npos) << second->Report();
  EXPECT_NE(third->Report().find("message answered 503"), std::string::npos) << third->Report();
  const std::map<std::string, int> kept = {{texts[0], 1}, {texts[1], 1}};
  EXPECT_EQ(Kept("Edge-"), kept);
  ::unlink(failing.c_str());
  SetServerType(0, true);
  SetServerType(1, true);
  EXPECT_EQ(Kept("Edge-"), kept);
}

// The messages of one sender that wait for the window are bounded: with
// the window held (nothing pumped while alice sends), 64 of hers are
// answered 200 and the 65th is refused 503 at once; once the window took
// them, she is taken again.
TEST_F(ChatIntakeTest, OneSendersChatWaitingForTheWindowIsBoundedTo64) {
  StartServer();
  // The bound the server documents (docs/collaboration.md).
  const size_t places = 64;
  {
    PythonPeerRun alice(PythonPeerOptions{window_->ListeningPort(), "alice", "secret", "North",
                                          {"login", "send-many North " + std::to_string(places + 1) + " Held 0 60"}});
    ASSERT_TRUE(alice.Started());
    // Not pumped: what the intake hands on waits for the window.
    while (alice.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(alice.Status(), 0) << alice.Report();
    const auto answers = Answers(alice.Report(), "Held");
    const std::string last = "Held " + std::to_string(places + 1);
    EXPECT_EQ(answers.count(last) ? answers.at(last) : "none", "503") << "the one beyond the bound";
    std::map<std::string, std::string> expected;
    for (size_t n = 1; n <= places + 1; ++n) expected["Held " + std::to_string(n)] = n <= places ? "200" : "503";
    EXPECT_EQ(answers, expected);
  }
  ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == places; }, 30000));
  const std::string later = RunPeer("alice", "secret", {"login", "send-many North 1 Taken-again", "bye"});
  EXPECT_NE(later.find("answer Taken-again 1 200"), std::string::npos) << later;
  EXPECT_EQ(Kept("Held ").size(), places);
}

// At a stop the answers the intake gave go before the server's BYE: the
// terminal runs no pass of its loop between the intake's last 200 and the
// stop (it is driven by this test, and left alone from then on), yet each
// of three senders, whose messages the intake answered in two batches (the
// first held on disk before its answers while the others were appended),
// gets his 200 before the BYE that ends his dialog.
TEST_F(ChatIntakeTest, TheAnswersGivenBeforeAStopGoBeforeItsBye) {
  const std::string fifo = MakeFifo("hold-taken-chat");
  setenv("KV_TEST_HOLD_TAKEN_CHAT", fifo.c_str(), 1);
  alice_ = User("alice", "secret");
  bob_ = User("bob", "pw");
  mallory_ = User("mallory", "pw-m");
  TSIP::TConnectionSetup setup = Loopback();
  setup.loopThread = false;
  OpenServerJob(false, setup);
  Grant(alice_.Get(), "alice");
  Grant(bob_.Get(), "bob");
  Grant(mallory_.Get(), "mallory");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());
  const auto drive = [&](const std::function<bool()>& done) {
    return PumpUntil(
        [&] {
          if (TSIP::ISIPTerminal* terminal = window_->ServerTerminal()) terminal->RunLoopPass();
          return done();
        },
        60000);
  };
  struct Sender {
    const char* user;
    const char* password;
    std::string text;
    std::unique_ptr<PythonPeerRun> peer;
  } senders[] = {{"alice", "secret", "Halt-1 Grüße vor dem Halt", nullptr},
                 {"bob", "pw", "Halt-2 Πριν από τη διακοπή", nullptr},
                 {"mallory", "pw-m", "Halt-3 停止之前 ก่อนหยุด", nullptr}};
  for (Sender& sender : senders)
    sender.peer = Spawn(sender.user, sender.password, {"login", TryText("North", sender.text), "await-bye 60"});
  int writer = -1;
  const bool ready = drive([&] {
    if (writer < 0) writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0 && Occurrences(JournalBytes(), "Halt-") == 3 && window_->UserStatus("alice") == 1 &&
           window_->UserStatus("bob") == 1 && window_->UserStatus("mallory") == 1;
  });
  // No pass of the terminal from here on: the intake's answers wait in it.
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(ready) << "the three senders were not online, their messages taken, while the first batch waited "
                        "before its answers";
  ASSERT_TRUE(PumpUntil([&] { return HistoryCount() == 3; }, 60000)) << "the intake handed on every message";
  SetServerType(0, true);
  for (Sender& sender : senders) {
    SCOPED_TRACE(sender.user);
    ASSERT_TRUE(PumpUntil([&] { return !sender.peer->Running(); }, 120000));
    const std::string report = sender.peer->Report();
    const size_t answered = report.find("message answered 200\n");
    const size_t bye = report.find("bye\n");
    ASSERT_NE(answered, std::string::npos) << report;
    ASSERT_NE(bye, std::string::npos) << report;
    EXPECT_LT(answered, bye) << report;
  }
  SetServerType(1, true);
  EXPECT_EQ(Kept("Halt-").size(), 3u);
}

}  // namespace
