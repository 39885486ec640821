// The message history store "history.yff" as the server keeps it: which
// folder's file is used, messages back as they were saved, an independent
// reader (python3-olefile and the storage format) seeing the same, saves
// that replace the file whole even when the saving process is killed at
// any point of the save, and a file that could not be read whole never
// overwritten.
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
#include "platform/testing/traced_save.h"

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

// A save killed at any moment leaves either the old store or the new one,
// whole: the independent reader reads it and finds one complete version.
// The saving child is stopped at known points of the save and killed
// there: at its first, middle and last write into the new file, before
// that file is synced, just before it takes the store's name (the old store
// then stays) and just after (the new one is in place).
TEST_F(HistoryStore, ASaveKilledAtAnyMomentLeavesTheOldOrTheNewStore) {
  for (int i = 0; i < 300; ++i) ASSERT_EQ(AddIncomingMessage("Job", "bob", "old " + std::to_string(i)), S_OK);
  ASSERT_EQ(SaveMessageHistory(History().Get(), store_.string()), S_OK);
  const std::string old_bytes = ReadBytes(store_);
  Forget();
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(AddIncomingMessage("Job", "bob", "new " + std::to_string(i)), S_OK);

  // Each save starts from the old store, without a killed save's
  // temporary file.
  const auto start_from_the_old_store = [&] {
    for (const auto& entry : fs::directory_iterator(store_.parent_path()))
      if (entry.path() != store_ && entry.path().filename().string().rfind(".history.yff.", 0) == 0)
        fs::remove(entry.path());
    WriteBytes(store_, old_bytes);
  };
  // Which store the reader finds, "old" or "new", after checking that it
  // finds one whole.
  const auto judged_store = [&]() -> std::string {
    const Judged judged = ReadWithPython(store_);
    EXPECT_EQ(judged.exit_code, 0);
    if (judged.lines.size() != 300 && judged.lines.size() != 3000) return std::to_string(judged.lines.size()) + " lines";
    const std::string version = judged.lines.size() == 300 ? "old" : "new";
    for (const std::string& line : judged.lines)
      if (line.find("\t" + version + " ") == std::string::npos) return "a mix: " + line;
    return version;
  };

  const auto save_the_history = [&] { return SaveMessageHistory(History().Get(), store_.string()) == S_OK ? 0 : 1; };
  using kvtesting::TracedSave;

  // A whole save first, to count its writes into the new file.
  start_from_the_old_store();
  int writes = 0;
  {
    TracedSave save(save_the_history, store_);
    ASSERT_TRUE(save.traced()) << "the test traces the saving child with ptrace(2), which this system refuses";
    writes = save.Finish();
    EXPECT_EQ(save.exit_code(), 0);
  }
  ASSERT_GT(writes, 0) << "no write into a new file beside the store was seen";
  EXPECT_EQ(judged_store(), "new");

  for (const TracedSave::Moment& k : TracedSave::MomentsOfASave(writes)) {
    SCOPED_TRACE(k.what);
    start_from_the_old_store();
    TracedSave save(save_the_history, store_);
    ASSERT_TRUE(save.traced());
    ASSERT_TRUE(save.RunTo(k.point, k.count)) << "the save ended before the moment (exit " << save.exit_code() << ")";
    save.Kill();
    EXPECT_EQ(judged_store(), k.published ? "new" : "old");
  }
}

}  // namespace
