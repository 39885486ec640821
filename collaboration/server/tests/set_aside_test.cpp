// A message that its addressee's side never answers (a path that drops it,
// a client that cannot take it) ends her dialog when its resends are spent;
// sent first again at her next login, it would end every dialog of hers and
// hold everything behind it for ever. The Python peer of tools/sip-peer
// plays zsofia, who never answers one MESSAGE (picked by its text): the
// server says why each dialog ended, sets the message aside after two
// logins in a row, and at her third login she gets the user list and the
// later messages, in order; a login she ends herself while another such
// message waits breaks the row; a restart of the server, after a stop or a
// kill, keeps the first set aside. The terminal resends on a short clock of
// its option's seam, so the test waits for what the server says, not for
// its 1.5 s resends.
#include <fstream>
#include <regex>

#include "collaboration/messages/history_journal.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "transport/tests/python_peer_run.h"

namespace {

using TSIP::testing::PythonPeerOptions;
using TSIP::testing::PythonPeerRun;

class SetAsideTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer and the terminal's transactions live in real time.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing";
  }
  std::pair<int, std::string> RunPeer(const std::string& user, const std::string& password,
                                      const std::vector<std::string>& steps) {
    PythonPeerRun peer(PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
    EXPECT_TRUE(peer.Started());
    PumpUntil([&] { return !peer.Running(); }, 120000);
    return {peer.Status(), peer.Report()};
  }
  int CountLogged(const std::string& pattern) {
    int count = 0;
    for (const auto& line : ServerLines()) count += std::regex_search(std::string(line.text), std::regex(pattern));
    return count;
  }
  // The set aside message, found by its text in the history as loaded.
  ComPtr<IPropertyObject> Find(const std::string& text) {
    ComPtr<IPropertyObjectSet> history;
    EXPECT_EQ(GetMessages(&history), S_OK);
    for (uint32_t i = 0; history && i < history->count(); ++i) {
      ComPtr<IPropertyObject> message;
      if (history->get_at(i, &message) == S_OK && message && ReadMessage(message.Get()).text == text) return message;
    }
    return {};
  }
  std::string Log() {
    std::string all;
    for (const auto& line : ServerLines()) all += std::to_string(line.kind) + " " + std::string(line.text) + "\n";
    return all;
  }
};

std::vector<std::string> LinesStarting(const std::string& report, const std::string& start) {
  std::vector<std::string> lines;
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

TEST_F(SetAsideTest, AMessageThatEndedItsAddresseesDialogAtTwoLoginsInARowIsSetAside) {
  ComPtr<IPropertyObject> jana = User("jana", "pw-j");
  ComPtr<IPropertyObject> zsofia = User("zsofia", "pw-z");
  TSIP::TConnectionSetup setup = Loopback();
  setup.terminalOptions["RequestResendMs"] = "30";
  OpenServerJob(false, setup);
  Grant(jana.Get(), "jana");
  Grant(zsofia.Get(), "zsofia");
  SetServerType(1, true);
  ASSERT_TRUE(window_->IsListening());

  // jana's four messages wait for zsofia; the first never gets through.
  const std::vector<std::string> texts = {"A jegyz\xC5\x91k\xC3\xB6nyv nem jut \xC3\xA1t",
                                          "M\xC3\xA1sodik \xC3\xBCzenet", "Harmadik \xC3\xBCzenet",
                                          "Negyedik \xC5\xB1rlap"};
  std::vector<std::string> steps = {"login"};
  for (const auto& text : texts) steps.push_back("unicode-message zsofia - " + text);
  steps.push_back("bye");
  const auto [written, writing] = RunPeer("jana", "pw-j", steps);
  ASSERT_EQ(written, 0) << writing;
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 4; }));

  // At her first two logins the message goes first, again and again, and
  // her dialog ends for want of its answer; then it is set aside.
  const std::string ended = "^zsofia's dialog ended: a [0-9,]+-byte message to zsofia went unanswered 11 times";
  // One login of hers that never answers the message with `shunned` in its
  // text: the server ends it (`givenUp`), or she says BYE while it waits.
  // What was shunned, and every other message and notification.
  const auto shunning = [&](const std::string& shunned, bool givenUp) {
    std::vector<std::string> hers = {"login", "shun-message " + shunned};
    if (givenUp) hers.push_back("await-bye 60");
    else hers.insert(hers.end(), {"await-shunned 60", "bye"});
    const auto [status, report] = RunPeer("zsofia", "pw-z", hers);
    EXPECT_EQ(status, 0) << report << Log();
    EXPECT_TRUE(LinesStarting(report, "message ").empty()) << report;
    EXPECT_TRUE(LinesStarting(report, "notify ").empty()) << report;
    return LinesStarting(report, "shunned ");
  };
  for (int login = 1; login <= 2; ++login) {
    SCOPED_TRACE("login " + std::to_string(login));
    // The message went first, and nothing passed it.
    EXPECT_EQ(shunning("nem jut", true), std::vector<std::string>{"shunned jana zsofia " + texts[0]});
    EXPECT_TRUE(PumpUntil([&] { return CountLogged(ended) == login; }, 30000)) << Log();
    if (login == 1) EXPECT_EQ(CountLogged("set aside"), 0) << Log();
  }
  ASSERT_TRUE(PumpUntil([&] { return CountLogged("set aside") == 1; }, 30000)) << Log();
  EXPECT_EQ(CountLogged("^Message of jana to zsofia \\(\"A jegyz\xC5\x91k\xC3\xB6nyv.*\"\\) not delivered: "
                        "set aside: it ended zsofia's dialog at 2 logins in a row"),
            1)
      << Log();
  ComPtr<IPropertyObject> first;
  ASSERT_EQ(history->get_at(0, &first), S_OK);
  EXPECT_EQ(ReadMessage(first.Get()).text, texts[0]);
  EXPECT_FALSE(ReadMessage(first.Get()).sended);
  EXPECT_NE(std::string(NotSentReason(first.Get())).find("set aside"), std::string::npos)
      << std::string(NotSentReason(first.Get()));

  // Her third login: the later messages, in order, and the user list.
  const auto [status, report] =
      RunPeer("zsofia", "pw-z", {"login", "await-message 20", "await-message 20", "await-message 20",
                                 "await-notify 20", "bye"});
  ASSERT_EQ(status, 0) << report << Log();
  EXPECT_EQ(LinesStarting(report, "message "),
            (std::vector<std::string>{"message jana zsofia " + texts[1], "message jana zsofia " + texts[2],
                                      "message jana zsofia " + texts[3]}))
      << report;
  EXPECT_EQ(LinesStarting(report, "notify "), std::vector<std::string>{"notify UserList"}) << report;
  for (uint32_t i = 1; i < 4; ++i) {
    ComPtr<IPropertyObject> later;
    ASSERT_EQ(history->get_at(i, &later), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return ReadMessage(later.Get()).sended; })) << "message " << i;
  }
  EXPECT_FALSE(ReadMessage(first.Get()).sended);

  // Only logins in a row count: another message that never gets through
  // ends her next dialog, she ends the one after herself while it waits,
  // and the one after that ends for it again; it is not set aside, and
  // waits for her next login.
  const std::string fifth = "Az \xC3\xB6t\xC3\xB6" "dik sem jut \xC3\xA1t";
  const auto [again, writingAgain] = RunPeer("jana", "pw-j", {"login", "unicode-message zsofia - " + fifth, "bye"});
  ASSERT_EQ(again, 0) << writingAgain;
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 5; }));
  const struct {
    bool givenUp;
    int ends;  // the lines of her dialogs ended so, after the login
  } logins[] = {{true, 3}, {false, 3}, {true, 4}};
  for (const auto& login : logins) {
    const int disconnected = CountLogged("Client zsofia disconnected from server");
    EXPECT_EQ(shunning("sem jut", login.givenUp), std::vector<std::string>{"shunned jana zsofia " + fifth});
    // The next login comes once the server is done with this one.
    EXPECT_TRUE(PumpUntil([&] { return CountLogged("Client zsofia disconnected from server") > disconnected; }, 30000))
        << Log();
    EXPECT_TRUE(PumpUntil([&] { return CountLogged(ended) == login.ends; }, 30000)) << Log();
  }
  EXPECT_EQ(CountLogged("set aside"), 1) << Log();
  EXPECT_EQ(window_->QueuedFor("zsofia"), 1u);

  // What a kill now would leave: the journal as it is on disk, its last
  // record the mark of the message set aside.
  const std::string journal = GetHistoryJournalPath(GetHistoryFilePath());
  std::ifstream in(journal, std::ios::binary);
  const std::string killed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  // A stop and a start (the journal folded into history.yff, which keeps
  // nothing but "not sent") keep it set aside: nothing waits for her, and
  // its history view still says why.
  first.Reset();
  history.Reset();
  const auto stillSetAside = [&](const char* after) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(window_->IsListening());
    ComPtr<IPropertyObject> aside = Find(texts[0]);
    ASSERT_TRUE(aside);
    EXPECT_FALSE(ReadMessage(aside.Get()).sended);
    EXPECT_NE(std::string(NotSentReason(aside.Get())).find("set aside"), std::string::npos)
        << std::string(NotSentReason(aside.Get()));
    // The fifth waits for her, alone.
    EXPECT_EQ(window_->QueuedFor("zsofia"), 1u);
    ComPtr<IPropertyObject> waiting = Find(fifth);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(std::string(NotSentReason(waiting.Get())), "");
  };
  SetServerType(0, true);
  SetServerType(1, true);
  stillSetAside("a stop and a start");

  // A kill instead: no history.yff, the journal as it was on disk.
  window_.reset();
  if (ComPtr<IKorvelToolsProject> project = As<IKorvelToolsProject>(job_.project.Get())) project->Close();
  job_ = {};
  std::filesystem::remove(GetHistoryFilePath());
  std::ofstream(journal, std::ios::binary | std::ios::trunc) << killed;
  OpenServerJob(false, setup);
  Grant(jana.Get(), "jana");
  Grant(zsofia.Get(), "zsofia");
  SetServerType(1, true);
  stillSetAside("a kill and a start");
}

}  // namespace
