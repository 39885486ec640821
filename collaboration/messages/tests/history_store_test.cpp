// The message history store "history.yff" as the server keeps it: which
// folder's file is used, messages back as they were saved, an independent
// reader (python3-olefile and the storage format) seeing the same, saves
// that replace the file whole even when the saving process is killed, and
// a file that could not be read whole never overwritten.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "collaboration/messages/history_store.h"
#include "collaboration/messages/tests/message_fixture.h"
#include "platform/framework/log_stream.h"
#include "platform/host/host_environment.h"

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Judged {
  int exit_code = -1;
  std::vector<std::string> lines;
};

// The independent reader's view of a store.
Judged ReadWithPython(const fs::path& store) {
  const std::string python = "/usr/bin/python3";
  Judged out;
  if (std::system((python + " -c 'import olefile' >/dev/null 2>&1").c_str()) != 0) {
    ADD_FAILURE() << "The history reader needs /usr/bin/python3 with python3-olefile (apt install python3-olefile)";
    return out;
  }
  const std::string command =
      python + " " + KV_MESSAGES_TEST_DIR + "/history_reader.py '" + store.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::string all;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) all.append(buffer, n);
  const int status = ::pclose(pipe);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
  return out;
}

class HistoryStore : public MessagesTest {
 protected:
  void SetUp() override {
    MessagesTest::SetUp();
    ResetHistoryStoreState();
    store_ = fs::path(dir_) / "history.yff";
  }
  void TearDown() override {
    ResetHistoryStoreState();
    MessagesTest::TearDown();
  }
  ComPtr<IPropertyObjectSet> History() { return Collection(CLSID_MsgUser_Message); }
  void Forget() { History()->flush(0, nullptr); }
  std::vector<TLogLine> ErrorLines() {
    ComPtr<IUnknown> root;
    std::vector<TLogLine> errors;
    if (KVCoGetRootEnvironment(&root) != S_OK) return errors;
    TLogSection section;
    if (KVCoGetLogSection(THostEnvironment::From(root.Get())->Log(), &section) != S_OK) return errors;
    Collect(section, errors);
    return errors;
  }
  static void Collect(const TLogSection& section, std::vector<TLogLine>& errors) {
    for (const TLogLine& l : section.lines)
      if (l.kind == kLogError) errors.push_back(l);
    for (const TLogSection& s : section.sections) Collect(s, errors);
  }

  fs::path store_;
};

TEST_F(HistoryStore, UserFolderFirstThenApplicationFolderElseUserFolder) {
  const fs::path user = fs::path(dir_) / "user/", app = fs::path(dir_) / "app/";
  fs::create_directories(user);
  fs::create_directories(app);
  SetUserDir(user.string());
  SetAppDir(app.string());
  EXPECT_EQ(GetHistoryFilePath(), (user / "history.yff").string());
  WriteBytes(app / "history.yff", "x");
  EXPECT_EQ(GetHistoryFilePath(), (app / "history.yff").string());
  WriteBytes(user / "history.yff", "x");
  EXPECT_EQ(GetHistoryFilePath(), (user / "history.yff").string());
}

TEST_F(HistoryStore, MessagesComeBackAsSaved) {
  // The root log is the process's: earlier tests' servers may have written
  // to it. What counts is that this save and load add no error.
  const size_t errors_before = ErrorLines().size();
  ASSERT_EQ(AddMessage({"bob", "Job", "to bob\twith a tab", kMessageOutgoing, TGPSTime(2026, 1, 2, 3, 4, 5), true,
                        true}),
            S_OK);
  ASSERT_EQ(AddMessage({"Job", "bob", "Grüße\r\nzwei Zeilen", kMessageIncoming, TGPSTime(2026, 1, 2, 3, 4, 6),
                        false, false}),
            S_OK);
  ASSERT_EQ(AddMessage({"alice", "bob", "", kMessageTransit, TGPSTime(2026, 1, 2, 3, 4, 7), false, false}), S_OK);
  ASSERT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  Forget();
  ASSERT_EQ(LoadMessageHistory(History().Get(), store_.string()), S_OK);
  ComPtr<IPropertyObjectSet> history = History();
  ASSERT_EQ(history->count(), 3u);
  std::vector<MessageFields> back;
  for (uint32_t i = 0; i < 3; ++i) {
    ComPtr<IPropertyObject> m;
    ASSERT_EQ(history->get_at(i, &m), S_OK);
    back.push_back(ReadMessage(m.Get()));
  }
  EXPECT_EQ(back[0].text, "to bob\twith a tab");
  EXPECT_EQ(back[0].direction, kMessageOutgoing);
  EXPECT_TRUE(back[0].readed);
  EXPECT_TRUE(back[0].sended);
  EXPECT_EQ(back[0].time, TGPSTime(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(back[1].text, "Grüße\r\nzwei Zeilen");
  EXPECT_EQ(back[1].from, "bob");
  EXPECT_EQ(back[1].to, "Job");
  EXPECT_FALSE(back[1].readed);
  EXPECT_EQ(back[2].direction, kMessageTransit);
  EXPECT_EQ(back[2].to, "alice");
  EXPECT_EQ(ErrorLines().size(), errors_before);
}

TEST_F(HistoryStore, AnIndependentReaderSeesTheSavedMessages) {
  const TGPSTime time(2026, 12, 13, 22, 0, 1);
  ASSERT_EQ(AddMessage({"bob", "Job", "hello bob", kMessageOutgoing, time, true, false}), S_OK);
  ASSERT_EQ(AddMessage({"Job", "bob", "hi\tthere", kMessageIncoming, time, true, false}), S_OK);
  ASSERT_EQ(AddMessage({"carol", "bob", "pass it on", kMessageTransit, time, false, true}), S_OK);
  ASSERT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  const Judged judged = ReadWithPython(store_);
  ASSERT_EQ(judged.exit_code, 0);
  const std::string t = std::to_string(time.Seconds());
  EXPECT_EQ(judged.lines, (std::vector<std::string>{"1\t1\t0\t" + t + "\tJob\tbob\thello bob",
                                                    "0\t1\t0\t" + t + "\tbob\tJob\thi\\tthere",
                                                    "2\t0\t1\t" + t + "\tbob\tcarol\tpass it on"}));
}

TEST_F(HistoryStore, AMissingFileIsAnEmptyHistory) {
  EXPECT_EQ(LoadMessageHistory(History().Get(), store_.string()), S_OK);
  EXPECT_EQ(History()->count(), 0u);
  ASSERT_EQ(AddIncomingMessage("Job", "bob", "first"), S_OK);
  EXPECT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  EXPECT_TRUE(fs::exists(store_));
}

TEST_F(HistoryStore, AFileThatCannotBeReadWholeIsNeverOverwritten) {
  // A good store to damage.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(AddIncomingMessage("Job", "bob", "message " + std::to_string(i)), S_OK);
  ASSERT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  const std::string good = ReadBytes(store_);
  Forget();
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a compound file", "this is not a history"},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a class stream damaged", [&] {
         std::string b = good;
         // The messages' class stream lies in the file's later sectors.
         for (size_t i = b.size() - 600; i < b.size() - 400; ++i) b[i] = static_cast<char>(0xA5);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetHistoryStoreState();
    Forget();
    WriteBytes(store_, c.bytes);
    const size_t errors_before = ErrorLines().size();
    EXPECT_TRUE(FAILED(LoadMessageHistory(History().Get(), store_.string())));
    EXPECT_GT(ErrorLines().size(), errors_before);
    // What was read stays usable, but saving would lose the rest.
    ASSERT_EQ(AddIncomingMessage("Job", "bob", "new"), S_OK);
    EXPECT_TRUE(FAILED(SaveMessageHistory(History().Get(), store_.string())));
    EXPECT_EQ(ReadBytes(store_), c.bytes);
    const std::vector<TLogLine> errors = ErrorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().text.find("was not saved"), std::string::npos) << errors.back().text;
  }
}

// Whether a save of `store` has a temporary file in its folder.
bool SaveIsWriting(const fs::path& store) {
  const std::string prefix = "." + store.filename().string() + ".";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(store.parent_path(), error))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A save killed at any moment leaves either the old store or the new one,
// whole: the independent reader reads it and finds one complete version.
// The kills follow what the folder shows, not the clock, so that a slow
// machine still sees both moments: while the first save writes its
// temporary file, and after it has published (while a later one writes).
TEST_F(HistoryStore, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewStore) {
  for (int i = 0; i < 300; ++i) ASSERT_EQ(AddIncomingMessage("Job", "bob", "old " + std::to_string(i)), S_OK);
  ASSERT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  const std::string old_bytes = ReadBytes(store_);
  Forget();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(AddIncomingMessage("Job", "bob", "new " + std::to_string(i)), S_OK);
  bool saw_old = false, saw_new = false;
  for (int attempt = 0; attempt < 12; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    // Each attempt starts from the old store, without a killed save's
    // temporary file.
    for (const auto& entry : fs::directory_iterator(store_.parent_path()))
      if (entry.path() != store_ && entry.path().filename().string().rfind(".history.yff.", 0) == 0)
        fs::remove(entry.path());
    WriteBytes(store_, old_bytes);
    const ino_t old_inode = InodeOf(store_);
    const bool while_first_writes = attempt % 2 == 0;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child saves the new history over and over until it is killed.
      for (;;) SaveMessageHistory(History().Get(), store_.string());
    }
    for (int waited_ms = 0; waited_ms < 120000; ++waited_ms) {
      if (while_first_writes ? SaveIsWriting(store_) : InodeOf(store_) != old_inode) break;
      ::usleep(1000);
    }
    // A little later each time: from the first bytes of a save to its end.
    ::usleep(static_cast<useconds_t>(attempt * 2000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const Judged judged = ReadWithPython(store_);
    ASSERT_EQ(judged.exit_code, 0);
    ASSERT_TRUE(judged.lines.size() == 300 || judged.lines.size() == 3000) << judged.lines.size();
    const std::string prefix = judged.lines.size() == 300 ? "\told " : "\tnew ";
    for (const std::string& line : judged.lines) ASSERT_NE(line.find(prefix), std::string::npos) << line;
    (judged.lines.size() == 300 ? saw_old : saw_new) = true;
  }
  // Both moments were hit: killed before the first save was published, and
  // after (while a later save was being written).
  EXPECT_TRUE(saw_old);
  EXPECT_TRUE(saw_new);
}

}  // namespace
