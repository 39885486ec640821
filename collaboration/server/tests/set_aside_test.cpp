// A message that its addressee's side never answers (a path that drops it,
// a client that cannot take it) ends her dialog when its resends are spent;
// sent first again at her next login, it would end every dialog of hers and
// hold everything behind it for ever. The Python peer of tools/sip-peer
// plays zsofia, who never answers one MESSAGE (picked by its text): the
// server says why each dialog ended, sets the message aside after two
// logins in a row, and at her third login she gets the user list and the
// later messages, in order. The terminal resends on a short clock of its
// option's seam, so the test waits for what the server says, not for its
// 1.5 s resends.
#include <regex>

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
  const std::vector<std::string> texts = {"A jegyz\xC5\x91k\xC3\xB6nyv nem jut \xC3\xA1t", "M\xC3\xA1sodik \xC3\xBCzenet",
                                          "Harmadik \xC3\xBCzenet", "Negyedik \xC5\xB1rlap"};
  std::vector<std::string> steps = {"login"};
  for (const auto& text : texts) steps.push_back("unicode-message zsofia - " + text);
  steps.push_back("bye");
  const auto [written, writing] = RunPeer("jana", "pw-j", steps);
  ASSERT_EQ(written, 0) << writing;
  ComPtr<IPropertyObjectSet> history;
  ASSERT_EQ(GetMessages(&history), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return history->count() == 4; }));

  const std::string ended = "^zsofia's dialog ended: a [0-9,]+-byte message to zsofia went unanswered 11 times";
  for (int login = 1; login <= 2; ++login) {
    SCOPED_TRACE("login " + std::to_string(login));
    const auto [status, report] = RunPeer("zsofia", "pw-z", {"login", "shun-message nem jut", "await-bye 60"});
    EXPECT_EQ(status, 0) << report << Log();
    // The message went first, again and again, and nothing passed it.
    EXPECT_EQ(LinesStarting(report, "shunned "), std::vector<std::string>{"shunned jana zsofia " + texts[0]}) << report;
    EXPECT_TRUE(LinesStarting(report, "message ").empty()) << report;
    EXPECT_TRUE(LinesStarting(report, "notify ").empty()) << report;
    EXPECT_TRUE(PumpUntil([&] { return CountLogged(ended) == login; }, 30000)) << Log();
  }
  ASSERT_TRUE(PumpUntil([&] { return CountLogged("set aside") == 1; }, 30000)) << Log();
  EXPECT_EQ(CountLogged("^Message of jana to zsofia \\(\"A jegyz\xC5\x91k\xC3\xB6nyv.*\"\\) set aside: it ended "
                        "zsofia's dialog at 2 logins in a row"),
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
  EXPECT_EQ(CountLogged(ended), 2) << Log();
}

}  // namespace
