// The server's chat history when its file cannot be written: the messages
// stay with the server and go into the next save; only a save that is the
// server's last (its project closes) loses them, and the log says which
// file and how many. The chat comes from the Python peer of tools/sip-peer
// over loopback.
#include "collaboration/server/tests/server_job_fixture.h"
#include "transport/tests/python_peer_run.h"

namespace {

using TSIP::testing::PythonPeerOptions;
using TSIP::testing::PythonPeerRun;

class HistoryKeptTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer's transactions live in real time.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython << " is missing";
  }

  // A running server of North for alice and bob.
  void StartServer() {
    if (!alice_) alice_ = User("alice", "secret");
    if (!bob_) bob_ = User("bob", "pw");
    OpenServerJob(false);
    Grant(alice_.Get(), "alice");
    Grant(bob_.Get(), "bob");
    SetServerType(1, true);
    ASSERT_TRUE(window_->IsListening());
  }
  // The peer's steps run to their end; its report.
  std::string RunPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    PythonPeerRun peer(PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
    EXPECT_TRUE(peer.Started());
    PumpUntil([&] { return !peer.Running(); }, 30000);
    EXPECT_EQ(peer.Status(), 0) << peer.Report();
    return peer.Report();
  }
  // Where the history goes, taken by a folder that no file can replace.
  std::string BlockHistoryFile() {
    const std::string path = GetHistoryFilePath();
    std::filesystem::create_directories(path + "/taken");
    return path;
  }
  uint32_t HistoryCount() {
    ComPtr<IPropertyObjectSet> history;
    EXPECT_EQ(GetMessages(&history), S_OK);
    return history ? history->count() : 0;
  }

  ComPtr<IPropertyObject> alice_, bob_;
};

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

TEST_F(HistoryKeptTest, TheLastSaveThatFailsNamesTheFileAndTheMessagesLost) {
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
    EXPECT_TRUE(Logged("The chat history could not be saved to \"" + path + "\"; its 2 messages are lost",
                       kLogError));
    EXPECT_EQ(HistoryCount(), 0u);
    std::filesystem::remove_all(path);
    if (ComPtr<IKorvelToolsProject> p = As<IKorvelToolsProject>(job_.project.Get())) p->Close();
    job_ = {};
  }
}

}  // namespace
