// The server of the job North for alice and bob (and mallory, once made),
// as the history's tests run it: the real server window of
// server_job_fixture.h, chat from the Python peer of tools/sip-peer over
// loopback, the history read back from the process's message collection.
#pragma once

#include "collaboration/messages/history_journal.h"
#include "collaboration/server/tests/server_job_fixture.h"
#include "transport/tests/python_peer_run.h"

class HistoryServerTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer's transactions live in real time.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(TSIP::testing::PythonPeerRun::Available())
        << TSIP::testing::PythonPeerRun::kPython << " is missing";
  }

  // A running server of North for alice and bob.
  void StartServer() {
    if (!alice_) alice_ = User("alice", "secret");
    if (!bob_) bob_ = User("bob", "pw");
    OpenServerJob(false);
    Grant(alice_.Get(), "alice");
    Grant(bob_.Get(), "bob");
    if (mallory_) Grant(mallory_.Get(), "mallory");
    SetServerType(1, true);
    ASSERT_TRUE(window_->IsListening());
  }
  // The peer's steps run to their end; its report.
  std::string RunPeer(const std::string& user, const std::string& password, const std::vector<std::string>& steps) {
    TSIP::testing::PythonPeerRun peer(TSIP::testing::PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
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
  std::vector<std::string> Texts() {
    ComPtr<IPropertyObjectSet> history;
    EXPECT_EQ(GetMessages(&history), S_OK);
    std::vector<std::string> texts;
    for (uint32_t i = 0; history && i < history->count(); ++i) {
      ComPtr<IPropertyObject> message;
      history->get_at(i, &message);
      texts.push_back(ReadMessage(message.Get()).text);
    }
    return texts;
  }
  // The project closed: the next StartServer opens it anew.
  void CloseJob() {
    if (ComPtr<IKorvelToolsProject> p = As<IKorvelToolsProject>(job_.project.Get())) p->Close();
    job_ = {};
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  ComPtr<IPropertyObject> alice_, bob_, mallory_;
};
