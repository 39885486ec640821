// Files the server job receives, judged from outside: the Python peer of
// tools/sip-peer logs in over loopback, offers a file under a guid of its
// choosing and sends it over the file port as a sender does (whole, or cut
// after so many bytes). What lands in FileTmp is judged by `sha256sum`.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "collaboration/server/tests/server_job_fixture.h"
#include "transport/files/file_tmp_folder.h"
#include "transport/tests/python_peer_run.h"

namespace {

namespace fs = std::filesystem;
using TSIP::testing::PythonPeerOptions;
using TSIP::testing::PythonPeerRun;

constexpr const char* kGuid = "{5F0C2A4E-7B1D-4E3A-9C55-2A61D3E8F0B7}";

// The digest `sha256sum` gives the file; empty when it cannot be read.
std::string Sha256sum(const std::string& path) {
  const std::string command = "sha256sum '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[65] = {};
  const bool read = fscanf(pipe, "%64s", digest) == 1;
  pclose(pipe);
  return read ? digest : "";
}

// Bytes no two files share by chance.
std::string SeededBytes(size_t length, uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

class ReceivedFilesTest : public ServerJobTest {
 protected:
  void SetUp() override {
    ServerJobTest::SetUp();
    // The peer and the transfers live in real time.
    kvui::SetClock(nullptr);
    ASSERT_TRUE(PythonPeerRun::Available()) << PythonPeerRun::kPython
                                            << " is missing: the Python peer cannot judge the server";
    fileTmp_ = dir_ + "/FileTmp";
    TSIP::SetFileTmpFolder(fileTmp_);
  }
  void TearDown() override {
    peer_.reset();
    ServerJobTest::TearDown();
    TSIP::SetFileTmpFolder("");
  }

  // The job's server with alice and mallory granted, its file port on a
  // free port of its own.
  void OpenServer() {
    ComPtr<IPropertyObject> alice = User("alice", "secret");
    ComPtr<IPropertyObject> mallory = User("mallory", "mallorys");
    TSIP::TConnectionSetup setup = Loopback();
    setup.terminalOptions["FilePort"] = "0";
    OpenServerJob(false, setup);
    Grant(alice.Get(), "alice");
    Grant(mallory.Get(), "mallory");
    SetServerType(1, true);
    ASSERT_TRUE(window_->IsListening());
  }
  std::unique_ptr<PythonPeerRun> Spawn(const std::string& user, const std::string& password,
                                       const std::vector<std::string>& steps) {
    auto peer = std::make_unique<PythonPeerRun>(
        PythonPeerOptions{window_->ListeningPort(), user, password, "North", steps});
    EXPECT_TRUE(peer->Started());
    return peer;
  }
  // A peer run to its end; its exit status and report.
  std::pair<int, std::string> RunPeer(const std::string& user, const std::string& password,
                                      const std::vector<std::string>& steps) {
    auto peer = Spawn(user, password, steps);
    PumpUntil([&] { return !peer->Running(); }, 60000);
    return {peer->Status(), peer->Report()};
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // The file of the guid in FileTmp holds `size` bytes.
  bool Holds(const std::string& guid, uintmax_t size) {
    std::error_code error;
    return fs::file_size(fileTmp_ + "/" + guid, error) == size && !error;
  }
  // Whatever the terminal does in the pass that ended a dialog is done.
  void AfterTheDialogsEnd() {
    ASSERT_TRUE(PumpUntil([&] { return Logged("Client alice disconnected from server", kLogEvent); }));
    window_->ServerTerminal()->GetCounts(nullptr, nullptr);
  }
  int CountLogged(const std::string& text) {
    int count = 0;
    for (const auto& line : ServerLines()) count += std::string(line.text).find(text) != std::string::npos;
    return count;
  }

  std::string fileTmp_;
  std::unique_ptr<PythonPeerRun> peer_;
};

// Alice's transfer is cut, then resumed to its end in the same dialog; her
// BYE ends the dialog that saw the cut receiver fail.
TEST_F(ReceivedFilesTest, AFileCompletedByResumeStaysWholeAfterItsSendersDialogEnds) {
  OpenServer();
  const std::string original = Write("survey.bin", SeededBytes(3 * 1024 * 1024 + 5, 7));
  const size_t cut = 1024 * 1024 + 3;
  const std::string go = dir_ + "/go";
  peer_ = Spawn("alice", "secret",
                {"login", std::string("offer-file ") + kGuid + " " + original,
                 std::string("send-data ") + kGuid + " " + original + " " + std::to_string(cut), "wait-file " + go + " 30",
                 std::string("offer-file ") + kGuid + " " + original, std::string("send-data ") + kGuid + " " + original,
                 "bye"});
  ASSERT_TRUE(PumpUntil([&] { return Holds(kGuid, cut); }, 30000)) << "the cut part did not arrive";
  std::ofstream(go).put('1');
  ASSERT_TRUE(PumpUntil([&] { return !peer_->Running(); }, 60000));
  const std::string report = peer_->Report();
  ASSERT_EQ(peer_->Status(), 0) << report;
  EXPECT_NE(report.find(std::string("offer ") + kGuid + " accepted at " + std::to_string(cut) + "\n"),
            std::string::npos)
      << "the second offer resumes at the part\n" << report;
  EXPECT_NE(report.find(std::string("data ") + kGuid + " bind 200 sent " + std::to_string(3 * 1024 * 1024 + 5)),
            std::string::npos)
      << report;
  AfterTheDialogsEnd();
  EXPECT_EQ(Sha256sum(fileTmp_ + "/" + kGuid), Sha256sum(original)) << "the completed file is whole after the BYE";
}

// Mallory knows the guid of alice's file and offers a file of his own under
// it: first while her transfer is cut (her part waits in FileTmp for her
// resume), then once she completed it. He learns the file port from an
// offer of his own.
TEST_F(ReceivedFilesTest, AnOfferUnderAnotherUsersGuidNeitherLearnsItsLengthNorChangesAByte) {
  OpenServer();
  const std::string bytes = SeededBytes(2 * 1024 * 1024 + 9, 11);
  const std::string original = Write("survey.bin", bytes);
  const size_t cut = 700001;
  const std::string go[] = {dir_ + "/go-1", dir_ + "/go-2"};
  peer_ = Spawn("alice", "secret",
                {"login", std::string("offer-file ") + kGuid + " " + original,
                 std::string("send-data ") + kGuid + " " + original + " " + std::to_string(cut),
                 "wait-file " + go[0] + " 60", std::string("offer-file ") + kGuid + " " + original,
                 std::string("send-data ") + kGuid + " " + original, "wait-file " + go[1] + " 60", "bye"});
  const struct {
    const char* what;
    size_t held;            // what alice's file holds by then
    std::string offered;    // mallory's file
    std::string ownGuid;    // his own offer, to learn the file port
  } stages[] = {
      // Larger than her part: the old way he was accepted at her length
      // and appended to it.
      {"alice's part", cut, Write("larger.bin", SeededBytes(4 * 1024 * 1024, 13)),
       "{0A1B2C3D-4E5F-4061-8273-000000000001}"},
      // Smaller than her file: the old way it was cut to nothing for him.
      {"alice's completed file", bytes.size(), Write("smaller.bin", SeededBytes(1000, 17)),
       "{0A1B2C3D-4E5F-4061-8273-000000000002}"},
  };
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(stages[i].what);
    if (!PumpUntil([&] { return Holds(kGuid, stages[i].held); }, 30000)) {
      ADD_FAILURE() << "alice's file never held " << stages[i].held << " bytes";
      break;
    }
    const std::string held = Write("held.bin", bytes.substr(0, stages[i].held));
    const std::string guid = kGuid;
    const auto [status, report] =
        RunPeer("mallory", "mallorys",
                {"login", "offer-file " + stages[i].ownGuid + " " + stages[i].offered,
                 "offer-file " + guid + " " + stages[i].offered, "send-data " + guid + " " + stages[i].offered, "bye"});
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("offer " + stages[i].ownGuid + " accepted at 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("offer " + guid + " cancelled\n"), std::string::npos)
        << "no acceptance, and so no length, for another user's guid\n" << report;
    EXPECT_NE(report.find("data " + guid + " bind 403 sent 0\n"), std::string::npos) << report;
    EXPECT_EQ(Sha256sum(fileTmp_ + "/" + guid), Sha256sum(held)) << "alice's bytes, not one changed";
    std::ofstream(go[i]).put('1');
  }
  ASSERT_TRUE(PumpUntil([&] { return !peer_->Running(); }, 60000));
  const std::string report = peer_->Report();
  EXPECT_EQ(peer_->Status(), 0) << report;
  EXPECT_NE(report.find(std::string("offer ") + kGuid + " accepted at " + std::to_string(cut) + "\n"),
            std::string::npos)
      << report;
  AfterTheDialogsEnd();
  EXPECT_EQ(Sha256sum(fileTmp_ + "/" + kGuid), Sha256sum(original));
  EXPECT_EQ(CountLogged(std::string("File offer ") + kGuid + " of user 'mallory' refused: its guid is another user's"),
            2);
}

// FileTmp is a symbolic link to a folder anyone may write, or a folder of
// another user: offers are refused with one line in the server's log, and
// nothing lands in that folder. A folder of the server's own that others
// may write is made private and used.
TEST_F(ReceivedFilesTest, AFileTmpThatIsALinkOrAnotherUsersFolderIsRefusedAndNothingLandsThrough) {
  OpenServer();
  const std::string offered = Write("plan.txt", "the plan\n");
  const std::string open = dir_ + "/open";
  const struct {
    const char* what;
    std::function<std::string()> make;  // makes it, and answers the folder FileTmp names
    const char* line;
  } cases[] = {
      {"a link to a folder open to all",
       [&] {
         fs::create_directory(open);
         ::chmod(open.c_str(), 0777);
         fs::create_directory_symlink(open, fileTmp_);
         return open;
       },
       "is a symbolic link"},
      {"another user's folder open to all",
       [&] {
         // Without the right to give a folder away, the system's own
         // temporary folder is another user's.
         if (::geteuid() != 0) return std::string("/tmp");
         fs::create_directory(open);
         ::chmod(open.c_str(), 0777);
         EXPECT_EQ(::chown(open.c_str(), 65534, 65534), 0);
         return open;
       },
       "belongs to another user"},
  };
  int offers = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = c.make();
    if (!fs::is_symlink(fileTmp_)) TSIP::SetFileTmpFolder(folder);
    const std::string guid = "{7E5D3C1B-0A9F-4E8D-B7C6-00000000000" + std::to_string(++offers) + "}";
    const auto [status, report] = RunPeer(
        "alice", "secret", {"login", "offer-file " + guid + " " + offered, "send-data " + guid + " " + offered, "bye"});
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("offer " + guid + " cancelled\n"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(folder + "/" + guid)) << "written through " << folder;
    if (folder == open) EXPECT_TRUE(fs::is_empty(open));
    EXPECT_TRUE(PumpUntil([&] { return CountLogged(c.line) == 1; })) << CountLogged(c.line) << " lines";
    TSIP::SetFileTmpFolder(fileTmp_);
    fs::remove(fileTmp_);
    fs::remove_all(open);
  }

  ASSERT_EQ(::mkdir(fileTmp_.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(fileTmp_.c_str(), 0777), 0);
  const std::string guid = "{7E5D3C1B-0A9F-4E8D-B7C6-000000000009}";
  const auto [status, report] =
      RunPeer("alice", "secret", {"login", "offer-file " + guid + " " + offered, "send-data " + guid + " " + offered, "bye"});
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("data " + guid + " bind 200 sent 9\n"), std::string::npos) << report;
  EXPECT_EQ(Sha256sum(fileTmp_ + "/" + guid), Sha256sum(offered));
  struct stat info {};
  ASSERT_EQ(::stat(fileTmp_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "our own folder is made private";
}

}  // namespace
