// What a server ends when one of its users may no longer use it (removed
// from the table) or his password changed: every dialog he holds (BYE,
// whichever machine it came from), the data connections of his transfers
// (a part he was sending is removed, and the log says so), and a file-port
// login made with the password that no longer holds. Judged from outside:
// the Python peer logs in as the user from two loopback addresses, as two
// machines of his would, and a raw socket speaks the file port's lines.
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/com/guid_text.h"
#include "transport/connection/tests/outside_client_fixture.h"
#include "transport/files/file_channel_seams.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/files/tests/raw_peer.h"
#include "transport/files/tests/sha256.h"

namespace TSIP::testing {
namespace {

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The ways a user's dialogs come to an end while the server runs.
struct Ending {
  const char* what;
  std::function<void(RecordingConnection&)> change;
  int32_t statusAfter;  // -1: no longer in the table
};

const Ending kEndings[] = {
    {"removed", [](RecordingConnection& server) { server.RemoveUser("alice"); }, -1},
    {"a new password", [](RecordingConnection& server) { server.AddUser("alice", "neues-Pa\xC3\x9F" "wort"); }, 0},
};

class UserEnds : public OutsideClient {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv_user_ends_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    SetFileTmpFolder((root_ / "FileTmp").string());
    OutsideClient::SetUp();
  }
  void TearDown() override {
    peers_.clear();
    OutsideClient::TearDown();
    SetFileTmpFolder("");
    fs::remove_all(root_);
  }
  // A stalled transfer waits far beyond the test: only what the test does
  // ends it, never its idle timeout.
  void Configure(TConnectionSetup& setup) override { setup.terminalOptions["FileTimeout"] = "600000"; }

  // A peer of `user` sending from `address`, running `steps` while the
  // test pumps.
  PythonPeerRun& Peer(const std::string& user, const std::string& password, const std::string& address,
                      const std::vector<std::string>& steps) {
    peers_.push_back(std::make_unique<PythonPeerRun>(
        PythonPeerOptions{server_->ServerTerminal()->LocalPort(), user, password, JobName(), steps}, address));
    EXPECT_TRUE(peers_.back()->Started());
    return *peers_.back();
  }
  // Dialogs that came up so far.
  size_t Connected() const { return server_->Of("connected").size(); }
  int Finish(PythonPeerRun& peer) {
    PumpUntil([&] { return !peer.Running(); }, std::chrono::seconds(60));
    return peer.Status();
  }
  bool Logged(const std::string& part) const {
    for (const Call* call : server_->Of("log"))
      if (call->a.find(part) != std::string::npos) return true;
    return false;
  }
  fs::path Signal(const std::string& name) const { return root_ / name; }
  size_t FilesInFileTmp() const {
    std::error_code error;
    fs::directory_iterator entries(root_ / "FileTmp", error);
    return error ? 0 : static_cast<size_t>(std::distance(entries, fs::directory_iterator()));
  }

  fs::path root_;
  std::vector<std::unique_ptr<PythonPeerRun>> peers_;
};

TEST_F(UserEnds, EveryDialogOfTheUserGetsByeAndNoOtherUsers) {
  int round = 0;
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.what);
    server_->AddUser("alice", "secret");
    const size_t before = Connected();
    const fs::path done = Signal("done-" + std::to_string(++round));
    // Two machines of alice's, and bob beside her.
    PythonPeerRun& first = Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 30"});
    ASSERT_TRUE(PumpUntil([&] { return Connected() == before + 1; })) << first.Report();
    PythonPeerRun& second = Peer("alice", "secret", "127.0.0.24", {"login", "await-bye 30"});
    PythonPeerRun& bob = Peer("bob", "pw", "127.0.0.26", {"login", "wait-file " + done.string() + " 60", "bye"});
    ASSERT_TRUE(PumpUntil([&] { return Connected() == before + 3; })) << second.Report() << bob.Report();

    ending.change(*server_);
    EXPECT_EQ(server_->UserStatus("alice"), ending.statusAfter);
    EXPECT_EQ(Finish(first), 0) << "the older dialog: " << first.Report();
    EXPECT_EQ(Finish(second), 0) << "the newer dialog: " << second.Report();
    std::ofstream(done).close();
    EXPECT_EQ(Finish(bob), 0) << bob.Report();
    EXPECT_EQ(Count(bob.Report(), "bye\n"), 0u) << "bob keeps his dialog: " << bob.Report();
    EXPECT_TRUE(Logged("2 dialogs ended")) << "the server's log says what ended";
  }
}

// Chat for a user whose password changed waits for his login with the new
// one: nothing queued after the change goes to a dialog opened with the
// old password, and the new login receives it.
TEST_F(UserEnds, ChatForAUserWhosePasswordChangedWaitsForHisNewLogin) {
  const fs::path done = Signal("old-done");
  PythonPeerRun& old =
      Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 30", "wait-file " + done.string() + " 60"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << old.Report();
  server_->AddUser("alice", "n\xC3\xA9o-secret");
  EXPECT_EQ(server_->UserStatus("alice"), 0) << "offline the moment her password changed";
  const std::string texts[] = {"\xC5\x9E" "ifre de\xC4\x9Fi\xC5\x9Fti",           // Turkish
                               "\xCE\x9F \xCE\xBA\xCF\x89\xCE\xB4\xCE\xB9\xCE\xBA\xCF\x8C\xCF\x82",  // Greek
                               "\xE0\xB8\xA3\xE0\xB8\xAB\xE0\xB8\xB1\xE0\xB8\xAA"};  // Thai
  for (const std::string& text : texts) server_->QueueTextMessage("alice", "bob", text);
  EXPECT_EQ(server_->QueuedFor("alice"), 3u);

  PythonPeerRun& refused = Peer("alice", "secret", "127.0.0.24", {"login-refused 403"});
  EXPECT_EQ(Finish(refused), 0) << "the old password logs in no more: " << refused.Report();
  PythonPeerRun& fresh = Peer("alice", "n\xC3\xA9o-secret", "127.0.0.24",
                              {"login", "await-message 20", "await-message 20", "await-message 20", "bye"});
  ASSERT_EQ(Finish(fresh), 0) << fresh.Report();
  for (const std::string& text : texts) EXPECT_NE(fresh.Report().find("message bob alice " + text + "\n"), std::string::npos) << fresh.Report();
  ASSERT_TRUE(PumpUntil([&] { return server_->QueuedFor("alice") == 0; }));

  std::ofstream(done).close();
  ASSERT_EQ(Finish(old), 0) << old.Report();
  EXPECT_EQ(Count(old.Report(), "bye\n"), 1u) << old.Report();
  EXPECT_EQ(Count(old.Report(), "message "), 0u) << "nothing after the change reached the old dialog: " << old.Report();
}

// An upload under way when its user's right or password ends stops: the
// server closes its data connection, its own worker removes the part it
// received, and the log says so.
TEST_F(UserEnds, AnUploadUnderWayStopsAndLeavesNothingInFileTmp) {
  const fs::path source = root_ / "Vermessung_4MB.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(4096, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    for (int i = 0; i < 1024; ++i) out << block;
  }
  constexpr size_t kSentBeforeTheEnd = 1024 * 1024;
  int round = 0;
  for (const Ending& ending : kEndings) {
    SCOPED_TRACE(ending.what);
    server_->AddUser("alice", "secret");
    char guid[64];
    std::snprintf(guid, sizeof guid, "{5A1E0000-0000-4000-8000-00000000000%d}", ++round);
    PythonPeerRun& peer = Peer("alice", "secret", "127.0.0.22",
                               {"login", std::string("offer-file ") + guid + " " + source.string(),
                                std::string("hold-data ") + guid + " " + source.string() + " " +
                                    std::to_string(kSentBeforeTheEnd) + " 60",
                                "await-bye 30"});
    // The moment: the part in FileTmp holds what the peer sent.
    const fs::path part = root_ / "FileTmp" / guid;
    ASSERT_TRUE(PumpUntil([&] {
      std::error_code error;
      return fs::file_size(part, error) == kSentBeforeTheEnd;
    })) << peer.Report();

    ending.change(*server_);
    ASSERT_EQ(Finish(peer), 0) << peer.Report();
    EXPECT_NE(peer.Report().find(std::string("data ") + guid + " bind 200 sent " + std::to_string(kSentBeforeTheEnd) +
                                 " closed by the server\n"),
              std::string::npos)
        << peer.Report();
    EXPECT_NE(peer.Report().find("bye\n"), std::string::npos) << peer.Report();
    EXPECT_TRUE(PumpUntil([&] { return FilesInFileTmp() == 0; })) << "the part is removed";
    EXPECT_TRUE(PumpUntil([&] {
      for (const Call* call : server_->Of("log"))
        if (call->a.find(guid) != std::string::npos && call->a.find("removed from FileTmp") != std::string::npos)
          return true;
      return false;
    })) << "the log names the transfer stopped and its part removed";
  }
}

// A file the server sends stops when its addressee's access ends, and
// nothing more of it reaches him: its connection is aborted, so what the
// server's socket still held is dropped instead of sent. alice's reader
// takes 64 kB into its small window and reads no more, so the server's
// buffers fill behind it; her password changes, and once the server says
// the transfer ended she reads on: at most what was already on the wire
// (her window) arrives. (Read on at once, on loopback she would race the
// server's worker for its buffers at a gigabyte a second.)
TEST_F(UserEnds, ADownloadStopsWithItsUsersAccessAndOnlyWhatWasOnTheWireArrives) {
  constexpr size_t kSize = 8 * 1024 * 1024;
  const fs::path source = root_ / "Kataster_8MB.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(4096, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 5);
    for (size_t i = 0; i < kSize / block.size(); ++i) out << block;
  }
  PythonPeerRun& alice = Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 60"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << alice.Report();
  const GUID id = server_->SendFileTo("alice", source.string(), "Kataster");
  ASSERT_NE(id, GUID_NULL);
  constexpr int kWindow = 64 * 1024;
  RawPeer reader(server_->ServerTerminal()->FilePort(), "127.0.0.22", 20000, kWindow);
  ASSERT_TRUE(reader.Connected());
  ASSERT_EQ(reader.LogInAndBind("alice", "secret", kv::GuidToText(id)), "200 OK\n");
  const size_t before = reader.ReadBytes(kWindow).size();
  ASSERT_EQ(before, static_cast<size_t>(kWindow));
  // The moment: the server handed a megabyte more to its socket than she
  // read, all of it on its way to her.
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return static_cast<size_t>(percent) * kSize / 100 >= before + 1024 * 1024;
  })) << "the server handed " << percent << " % of the file to its socket";

  server_->AddUser("alice", "neues-Pa\xC3\x9F" "wort");
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != kTransferInProgress;
  }));
  EXPECT_EQ(status, kTransferFailed);
  const size_t after = reader.DrainCount();
  RecordProperty("BytesArrivedAfterTheAccessEnded", std::to_string(after));
  EXPECT_LT(after, 256u * 1024) << after << " bytes arrived after alice's password changed";
  EXPECT_EQ(Finish(alice), 0) << alice.Report();
  EXPECT_TRUE(PumpUntil([&] { return Logged("stopped with the user's dialogs"); }))
      << "the server's log says what stopped";
}

// A reader that takes every block at once never makes the server's sender
// wait, where its waits would see a stop: it must look for one between its
// blocks. The transfer's seam holds the sender after its first block while
// alice's password changes; let go, it sends nothing more of the file (the
// rest would fit the sockets' buffers at once), and the server says the
// transfer failed.
TEST_F(UserEnds, ADownloadToAReaderThatTakesEveryBlockSendsNoBlockAfterTheAccessEnded) {
  constexpr size_t kSize = 8 * 1024;
  const fs::path source = root_ / "Absteckung_S\xC3\xBC" "d.bin";
  {
    std::ofstream out(source, std::ios::binary);
    for (size_t i = 0; i < kSize; ++i) out.put(static_cast<char>(i * 31 + 7));
  }
  std::mutex seamLock;
  std::condition_variable seamChanged;
  bool held = false, letGo = false;
  SetSentBlockSeam([&](const std::string&, int64_t) {
    std::unique_lock lock(seamLock);
    if (held) return;
    held = true;
    seamChanged.notify_all();
    seamChanged.wait(lock, [&] { return letGo; });
  });
  // Whatever happens below, the sender is let go and the seam taken away.
  const auto release = [&] {
    {
      std::lock_guard lock(seamLock);
      letGo = true;
    }
    seamChanged.notify_all();
  };
  struct SeamOff {
    std::function<void()> release;
    ~SeamOff() {
      release();
      SetSentBlockSeam({});
    }
  } seamOff{release};

  PythonPeerRun& alice = Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 60"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << alice.Report();
  const GUID id = server_->SendFileTo("alice", source.string(), "Absteckung");
  ASSERT_NE(id, GUID_NULL);
  RawPeer reader(server_->ServerTerminal()->FilePort(), "127.0.0.22");
  ASSERT_TRUE(reader.Connected());
  ASSERT_EQ(reader.LogInAndBind("alice", "secret", kv::GuidToText(id)), "200 OK\n");
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard lock(seamLock);
    return held;
  })) << "the sender never sent its first block";

  server_->AddUser("alice", "neues-Pa\xC3\x9F" "wort");
  release();
  std::string status;
  int percent = 0;
  ASSERT_TRUE(PumpUntil([&] {
    server_->GetFileTransferState(id, &status, &percent);
    return status != kTransferInProgress;
  }));
  EXPECT_EQ(status, kTransferFailed);
  EXPECT_LT(percent, 100) << "the server sent the rest of the file after alice's access ended";
  EXPECT_LT(reader.DrainCount(), kSize) << "the whole file reached alice's reader";
  EXPECT_EQ(Finish(alice), 0) << alice.Report();
  EXPECT_TRUE(PumpUntil([&] { return Logged("stopped with the user's dialogs"); }))
      << "the server's log says what stopped";
}

// Only the transfers of the user whose access ended stop: bob's upload,
// under way when alice's password changes, goes on and arrives whole.
TEST_F(UserEnds, AnotherUsersUploadGoesOnWhenAUsersAccessEnds) {
  const fs::path source = root_ / "Messwerte_bob.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block(4096, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 3);
    for (int i = 0; i < 512; ++i) out << block;
  }
  constexpr size_t kBeforeTheEnd = 512 * 1024;
  const std::string guid = "{B0B00000-0000-4000-8000-000000000001}";
  const fs::path go = Signal("bob-goes-on");
  PythonPeerRun& alice = Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 60"});
  PythonPeerRun& bob = Peer("bob", "pw", "127.0.0.26",
                            {"login", "offer-file " + guid + " " + source.string(),
                             "pause-data " + guid + " " + source.string() + " " + std::to_string(kBeforeTheEnd) + " " +
                                 go.string() + " 60",
                             "bye"});
  // The moment: bob's part in FileTmp holds what he sent before the pause.
  const fs::path part = root_ / "FileTmp" / guid;
  ASSERT_TRUE(PumpUntil([&] {
    std::error_code error;
    return fs::file_size(part, error) == kBeforeTheEnd;
  })) << bob.Report();
  // Her dialog is up before her access ends: a login that comes after the
  // change is refused, which this test is not about.
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << alice.Report();

  server_->AddUser("alice", "neues-Pa\xC3\x9F" "wort");
  EXPECT_EQ(Finish(alice), 0) << alice.Report();
  std::ofstream(go).close();
  ASSERT_EQ(Finish(bob), 0) << bob.Report();
  EXPECT_NE(bob.Report().find("data " + guid + " bind 200 sent " + std::to_string(fs::file_size(source)) + "\n"),
            std::string::npos)
      << bob.Report();
  ASSERT_TRUE(PumpUntil([&] { return !server_->Of("file").empty(); })) << "bob's file never arrived whole";
  EXPECT_EQ(server_->Of("file")[0]->file.sender, "bob");
  EXPECT_EQ(kvtest::Sha256OfFile(server_->Of("file")[0]->file.path), kvtest::Sha256OfFile(source.string()));
}

// A file-port login whose password was right before it changed takes no
// file offered to the user's new login: its connection is closed.
TEST_F(UserEnds, AFilePortLoginWithTheOldPasswordBindsNothingAfterTheChange) {
  const uint16_t filePort = server_->ServerTerminal()->FilePort();
  ASSERT_NE(filePort, 0);
  RawPeer stale(filePort, "127.0.0.66");
  ASSERT_TRUE(stale.Connected());
  ASSERT_EQ(stale.LogIn("alice", "secret"), "200 OK\n");

  server_->AddUser("alice", "new-secret");
  // alice logs in anew; a peer of hers that takes no files leaves the
  // server's offer waiting at its file port for her connection.
  const fs::path done = Signal("fresh-done");
  PythonPeerRun& fresh =
      Peer("alice", "new-secret", "127.0.0.22", {"login", "wait-file " + done.string() + " 60", "bye"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << fresh.Report();
  const fs::path file = root_ / "Plan_S\xC3\xBC" "d.txt";
  std::ofstream(file) << "Lageplan";
  const GUID id = server_->SendFileTo("alice", file.string(), "plan");
  ASSERT_NE(id, GUID_NULL);

  // Sent whatever became of the connection: a closed one may refuse it.
  const std::string bind = "Bind " + kv::GuidToText(id) + "\n";
  [[maybe_unused]] const ssize_t sent = ::send(stale.Fd(), bind.data(), bind.size(), MSG_NOSIGNAL);
  EXPECT_EQ(stale.ReadLine(), "") << "the stale login was answered";
  std::ofstream(done).close();
  ASSERT_EQ(Finish(fresh), 0) << fresh.Report();
}

// A changed password holds before the dialogs opened with the old one
// end: alice, trying her old password in the moment between the two steps
// of the change (the connection's seam holds it there while she tries),
// is refused, and once the change is done she holds no dialog at all.
class PasswordChangeMoment : public UserEnds {
 protected:
  void Configure(TConnectionSetup& setup) override {
    UserEnds::Configure(setup);
    setup.passwordPublished = [this](const std::string& user) {
      if (between_) between_(user);
    };
  }
  std::function<void(const std::string&)> between_;
};

TEST_F(PasswordChangeMoment, ALoginWithTheOldPasswordDuringTheChangeIsRefused) {
  PythonPeerRun& before = Peer("alice", "secret", "127.0.0.22", {"login", "await-bye 30"});
  ASSERT_TRUE(PumpUntil([&] { return server_->UserStatus("alice") == 1; })) << before.Report();
  const size_t connected = Connected();
  std::string changed;
  PythonPeerRun* during = nullptr;
  between_ = [&](const std::string& user) {
    changed = user;
    // The window's thread waits here, as it does inside the change; the
    // terminal's thread serves the login meanwhile.
    during = &Peer("alice", "secret", "127.0.0.24", {"login-refused 403"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (during->Running() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  server_->AddUser("alice", "\xC3\xA7" "ok-gizli-\xE0\xB8\xA3\xE0\xB8\xAB\xE0\xB8\xB1\xE0\xB8\xAA");
  between_ = nullptr;
  EXPECT_EQ(changed, "alice");
  ASSERT_NE(during, nullptr);
  EXPECT_EQ(Finish(*during), 0) << "the old password let her in during the change: " << during->Report();
  EXPECT_NE(during->Report().find("refused 403\n"), std::string::npos) << during->Report();
  EXPECT_EQ(Finish(before), 0) << before.Report();
  EXPECT_EQ(Count(before.Report(), "bye\n"), 1u) << before.Report();
  kvui::Pump();
  EXPECT_EQ(Connected(), connected) << "a dialog came up with the old password";
  EXPECT_EQ(server_->UserStatus("alice"), 0);
}

}  // namespace
}  // namespace TSIP::testing
