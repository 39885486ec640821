// A connection's stop while its window has not yet got to what the terminal
// said last. The terminals run without their loop threads, on a virtual
// clock: the test plays the loop, and so chooses the moment its terminal
// goes. A loop's pass holds a reference to its terminal; when the owner let
// go meanwhile, the pass's release is the last, and the terminal goes on the
// loop's thread, whenever the window's queue is pumped.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/ui/clock.h"
#include "platform/ui/dispatcher.h"
#include "platform/ui/messages.h"
#include "transport/connection/tests/recording_connection.h"
#include "transport/files/file_tmp_folder.h"

namespace TSIP::testing {
namespace {

// The last pass of a terminal's loop after its owner stopped it: the pass
// runs `laterMs` after the stop (the dialogs the stop ended with BYE have
// been idle long enough for the terminal to let them go from its list) and
// its release frees the terminal.
void LastLoopPass(ComPtr<ISIPTerminal> pass, uint64_t laterMs) {
  kvui::AdvanceClock(laterMs);
  pass->RunLoopPass();
}

// Beyond the 30 s an ended dialog stays listed for its peer's late requests.
constexpr uint64_t kEndedDialogsLetGoMs = 31000;

class StoppedTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(5000000, false));
    char pattern[] = "/tmp/kv-stopped-terminal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    SetFileTmpFolder((root_ / "FileTmp").string());
    // A file goes slowly enough to be under way when its receiver stops.
    server_ = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(0, {{"FileSendRate", "1048576"}}));
    ASSERT_EQ(server_->StartServer("job"), 0);
    server_->AddUser("alice", "secret");
    server_->AddUser("bob", "pw");
    const std::pair<const char*, const char*> logins[] = {{"alice", "secret"}, {"bob", "pw"}};
    for (const auto& [user, password] : logins) {
      clients_.push_back(std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort())));
      ASSERT_EQ(clients_.back()->StartClient("127.0.0.1", "job", user, password), 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1 && server_->UserStatus("bob") == 1; }));
    // Each got the list at its login, and the first to log in heard of the
    // second: nothing of the logins is left, whichever came first.
    ASSERT_TRUE(PumpUntil([&] { return clients_[0]->Of("users").size() + clients_[1]->Of("users").size() >= 3; }));
  }
  void TearDown() override {
    clients_.clear();
    server_.reset();
    kvui::SetClock(nullptr);
    SetFileTmpFolder("");
    std::filesystem::remove_all(root_);
  }

  // Runs the terminals still there and pumps the windows until `done`.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (server_->ServerTerminal()) server_->ServerTerminal()->RunLoopPass();
      for (auto& client : clients_)
        if (client->ClientTerminal()) client->ClientTerminal()->RunLoopPass();
      kvui::Pump();
      std::this_thread::yield();
    }
    return true;
  }

  std::filesystem::path root_;
  std::unique_ptr<RecordingConnection> server_;
  std::vector<std::unique_ptr<RecordingConnection>> clients_;
};

// The stop says BYE to alice and bob; its terminal's word of their dialogs
// ending still waits for the window when the terminal goes. Handled then,
// alice's end would tell bob through his dialog, of the terminal that is
// gone. The users stay in the table, offline, and the window's events of
// the gone terminal's dialogs find nothing.
TEST_F(StoppedTerminal, AServersStopLeavesItsUsersOfflineAndItsDialogsEventsFindNothing) {
  ComPtr<ISIPTerminal> pass(server_->ServerTerminal());
  const size_t before = server_->calls.size();
  ASSERT_EQ(server_->StopServer(), 0);
  EXPECT_EQ(server_->UserStatus("alice"), 0);
  EXPECT_EQ(server_->UserStatus("bob"), 0);
  LastLoopPass(std::move(pass), kEndedDialogsLetGoMs);

  kvui::Pump();
  for (size_t i = before; i < server_->calls.size(); ++i)
    EXPECT_EQ(server_->calls[i].what, "log") << "the stopped terminal's event '" << server_->calls[i].what << "' was acted on";
  EXPECT_EQ(server_->UserStatus("alice"), 0);
  EXPECT_EQ(server_->UserStatus("bob"), 0);
  EXPECT_GT(server_->QueueTextMessage("bob", "alice", "later"), 0);
  EXPECT_EQ(server_->QueuedFor("bob"), 1u) << "queued for when bob is back";

  // Started again, the table serves the next logins as before.
  ASSERT_EQ(server_->StartServer("job"), 0);
  auto again = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort()));
  ASSERT_EQ(again->StartClient("127.0.0.1", "job", "bob", "pw"), 0);
  clients_.push_back(std::move(again));
  ASSERT_TRUE(PumpUntil([&] { return !clients_.back()->Of("text").empty(); }));
  EXPECT_EQ(clients_.back()->Of("text")[0]->c, "later");
}

// The dialogs someone still holds once the terminal went: bob's, ended by
// his own BYE and let go from the terminal's list once idle past its 30 s,
// and alice's, ended by the stop's BYE and listed until the last pass freed
// the terminal. Neither reaches the terminal that went: each gives none,
// and a NOTIFY through it sends nothing.
TEST_F(StoppedTerminal, TheDialogsHeldPastTheTerminalReachNoTerminal) {
  std::map<std::string, ComPtr<ISIPDialog>> held;
  for (const Call* call : server_->Of("connected"))
    if (call->dialog != nullptr) held[call->dialog->GetRemoteUser()] = ComPtr<ISIPDialog>(call->dialog);
  ASSERT_EQ(held.size(), 2u);
  ISIPTerminal* terminal = server_->ServerTerminal();
  ASSERT_EQ(held["alice"]->GetTerminal(), terminal);

  ASSERT_EQ(clients_[1]->StopClient(), 0);
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("bob") == 0; }));
  // Time passes a second at a time, the terminals running between: alice's
  // client keeps her dialog up, bob's ended one stays listed its 30 s. The
  // sockets' threads run in real time: each second's passes give way to
  // them, so that a datagram a busy machine held back still comes within
  // the second it was sent in.
  int dialogs = 0;
  for (uint64_t passed = 0; passed <= 2 * kEndedDialogsLetGoMs && dialogs != 1; passed += 1000) {
    kvui::AdvanceClock(1000);
    for (int round = 0; round < 10; ++round) {
      terminal->RunLoopPass();
      clients_[0]->ClientTerminal()->RunLoopPass();
      kvui::Pump();
      std::this_thread::yield();
    }
    terminal->GetCounts(&dialogs, nullptr);
  }
  ASSERT_EQ(dialogs, 1) << "the terminal let bob's ended dialog go";
  ASSERT_EQ(server_->UserStatus("alice"), 1) << "alice's dialog stayed up";

  ComPtr<ISIPTerminal> pass(terminal);
  ASSERT_EQ(server_->StopServer(), 0);
  LastLoopPass(std::move(pass), 0);

  for (const auto& [user, dialog] : held) {
    SCOPED_TRACE(user);
    EXPECT_EQ(dialog->GetTerminal(), nullptr);
    EXPECT_EQ(dialog->SendNotify("<UserList/>"), 0);
  }
}

// A client whose login completes while its window is not pumped, and then
// stops: the word of the login still waits in its window's queue, which the
// window gets to only after the stop. It says nothing of a connection, and
// the client stays idle: no terminal, no dialog, nothing acted on.
TEST_F(StoppedTerminal, ALoginCompletedBeforeTheStopIsNotSaidWhenTheWindowGetsToItAfter) {
  auto carol = std::make_unique<RecordingConnection>(nullptr, LoopbackSetup(server_->ServerTerminal()->LocalPort()));
  server_->AddUser("carol", "pw-c");
  ASSERT_EQ(carol->StartClient("127.0.0.1", "job", "carol", "pw-c"), 0);
  ISIPTerminal* terminal = carol->ClientTerminal();
  // The terminals run and every window but carol's is pumped: what is
  // posted to hers is held back, as a window that is busy leaves it queued.
  // The server takes her login from her ACK, which her terminal sends once
  // it confirmed the dialog and told her window.
  const HWND window = carol->SyncWindow().Handle();
  std::vector<MSG> held;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server_->UserStatus("carol") != 1 && std::chrono::steady_clock::now() < deadline) {
    server_->ServerTerminal()->RunLoopPass();
    terminal->RunLoopPass();
    MSG msg;
    while (PeekMessage(&msg, PM_REMOVE)) {
      if (msg.hwnd == window) held.push_back(msg);
      else kvui::DispatchTakenMessage(&msg);
    }
    std::this_thread::yield();
  }
  ASSERT_EQ(server_->UserStatus("carol"), 1) << "the server took carol's login";
  ASSERT_TRUE(std::any_of(held.begin(), held.end(), [](const MSG& msg) { return msg.message == kSyncClientDialogUp; }))
      << "the word of carol's login waits for her window";
  ASSERT_TRUE(carol->calls.empty());

  ComPtr<ISIPTerminal> pass(terminal);
  ASSERT_EQ(carol->StopClient(), 0);
  LastLoopPass(std::move(pass), 0);
  for (const MSG& msg : held) PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  kvui::Pump();
  for (const Call& call : carol->calls)
    EXPECT_EQ(call.what, "log") << "the stopped client acted on '" << call.what << "'";
  EXPECT_EQ(carol->ClientTerminal(), nullptr);
  EXPECT_EQ(carol->ServerDialog(), nullptr);
  EXPECT_FALSE(carol->ServerDialogEnded());
}

// The client stops in the middle of a file the server sends it; its
// terminal goes with its loop's last pass. The user's cancel of the file
// afterwards reaches no terminal: the transfer is stopped and forgotten.
TEST_F(StoppedTerminal, AClientsStopLeavesNothingThatReachesItsTerminal) {
  RecordingConnection& alice = *clients_[0];
  const std::string path = (root_ / "survey.bin").string();
  std::ofstream(path, std::ios::binary) << std::string(4 * 1024 * 1024, 'k');
  const GUID id = server_->SendFileTo("alice", path, "");
  ASSERT_NE(id, GUID_NULL);
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] { return alice.GetFileTransferState(id, &status, &percent) == 1 && percent >= 1; }));
  ASSERT_LT(percent, 100);

  ComPtr<ISIPTerminal> pass(alice.ClientTerminal());
  const size_t before = alice.calls.size();
  ASSERT_EQ(alice.StopClient(), 0);
  LastLoopPass(std::move(pass), kEndedDialogsLetGoMs);

  EXPECT_EQ(alice.CancelFileTransfer(id), 0);
  EXPECT_EQ(alice.GetFileTransferState(id, &status, &percent), -1);
  kvui::Pump();
  for (size_t i = before; i < alice.calls.size(); ++i)
    EXPECT_NE(alice.calls[i].what, "connected") << "the stopped terminal's event was acted on";
}

}  // namespace
}  // namespace TSIP::testing
