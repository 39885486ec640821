// The users store "Remote_users.yff" as the host sees it across sessions:
// which folder's file is read and written, that it is read once, that users
// come back with their groups and passwords, and that a store this session
// could not read is left alone, and that changes a stopped session kept
// beside the store reach it at the next start. Each session is a process of its own
// (store_session), since the store is read once per process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/memory.h"
#include "platform/storage/storage.h"

namespace {

namespace fs = std::filesystem;

const char kStore[] = "Remote_users.yff";
const char kLock[] = "Remote_users.lock";

struct SessionResult {
  int exit_code = -1;
  std::vector<std::string> lines;

  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class UsersStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvusers-XXXXXX";
    root_ = mkdtemp(tmpl);
    user_dir_ = root_ / "user/";
    app_dir_ = root_ / "app/";
    fs::create_directories(user_dir_);
    fs::create_directories(app_dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  struct Started {
    pid_t pid = -1;
    int out = -1;
  };

  // Starts one session with these user and application folders.
  static Started StartIn(const std::string& user_dir, const std::string& app_dir, std::vector<std::string> steps) {
    std::vector<std::string> args = {KV_STORE_SESSION, std::string(KV_BUILD_DIR_PATH) + "/lib/VumoData.so", user_dir,
                                     app_dir};
    args.insert(args.end(), steps.begin(), steps.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0]};
  }

  // Its output once it has ended.
  static SessionResult Finish(Started started) {
    if (started.pid < 0) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(started.out, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    ::close(started.out);
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    SessionResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
  }

  SessionResult RunIn(const std::string& user_dir, const std::string& app_dir, std::vector<std::string> steps) {
    return Finish(StartIn(user_dir, app_dir, std::move(steps)));
  }
  SessionResult Run(std::vector<std::string> steps) {
    return RunIn(user_dir_.string(), app_dir_.string(), std::move(steps));
  }
  // A store holding one user, written by a session whose user folder is dir.
  void MakeStore(const fs::path& dir, const std::string& user) {
    fs::create_directories(dir);
    SessionResult r = RunIn(dir.string() + "/", (root_ / "none/").string(),
                            {"user|" + user + "|pw" + user + "|Full " + user + "|", "save"});
    ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(r.lines);
    ASSERT_TRUE(fs::exists(dir / kStore));
  }

  fs::path root_, user_dir_, app_dir_;
};

void ExpectNoPasswordLogged(const SessionResult& r, const std::vector<std::string>& passwords) {
  for (const std::string& line : r.Starting("log "))
    for (const std::string& password : passwords)
      EXPECT_EQ(line.find(password), std::string::npos) << line;
}

TEST_F(UsersStore, UsersComeBackWithTheirGroupsAndPlainPasswords) {
  SessionResult saved = Run({"group|Field|Out of office", "group|Office|", "user|Anna|s3cret pass|Anna Nowak|Lead",
                             "user|Bob|b0b|Bob Stone|", "join|Anna|Field", "join|Anna|Office", "join|Bob|Field",
                             "save", "log"});
  ASSERT_EQ(saved.exit_code, 0) << ::testing::PrintToString(saved.lines);
  EXPECT_EQ(saved.Starting("save "), std::vector<std::string>{"save 0x00000000"});
  const std::string bytes = ReadBytes(user_dir_ / kStore);
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << "a compound file";

  SessionResult loaded = Run({"list"});
  ASSERT_EQ(loaded.exit_code, 0);
  EXPECT_EQ(loaded.Starting("user "),
            (std::vector<std::string>{
                "user Anna password=s3cret pass full=Anna Nowak description=Lead groups=Field,Office",
                "user Bob password=b0b full=Bob Stone description= groups=Field"}));
  EXPECT_EQ(loaded.Starting("group "), (std::vector<std::string>{"group Field description=Out of office users=Anna,Bob",
                                                                 "group Office description= users=Anna"}));
  ExpectNoPasswordLogged(saved, {"s3cret", "b0b"});
}

TEST_F(UsersStore, FileComesFromTheUserFolderElseTheApplicationFolder) {
  struct Case {
    const char* name;
    bool in_user_folder;
    bool in_app_folder;
    const char* read;   // the user the session finds, "" for none
    bool saved_to_app;  // else to the user folder
  } cases[] = {
      {"nowhere", false, false, "", false},
      {"application folder only", false, true, "AppUser", true},
      {"user folder only", true, false, "OwnUser", false},
      {"both folders", true, true, "OwnUser", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user_dir_);
    fs::remove_all(app_dir_);
    fs::create_directories(user_dir_);
    fs::create_directories(app_dir_);
    if (c.in_user_folder) MakeStore(user_dir_, "OwnUser");
    if (c.in_app_folder) MakeStore(app_dir_, "AppUser");
    const std::string app_before = ReadBytes(app_dir_ / kStore), user_before = ReadBytes(user_dir_ / kStore);

    SessionResult r = Run({"list", "user|Added|pwAdded|Added One|", "save"});
    ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(r.lines);
    const std::vector<std::string> users = r.Starting("user ");
    if (*c.read) {
      ASSERT_EQ(users.size(), 1u);
      EXPECT_EQ(users[0].rfind(std::string("user ") + c.read + " ", 0), 0u) << users[0];
    } else {
      EXPECT_TRUE(users.empty());
    }
    EXPECT_EQ(r.Starting("save "), std::vector<std::string>{"save 0x00000000"});
    EXPECT_EQ(ReadBytes(app_dir_ / kStore) != app_before, c.saved_to_app);
    EXPECT_EQ(ReadBytes(user_dir_ / kStore) != user_before, !c.saved_to_app);
  }
}

TEST_F(UsersStore, IsReadOnceWhicheverCollectionIsAskedFirst) {
  MakeStore(user_dir_, "First");
  MakeStore(root_ / "other", "Second");
  // The groups collection loads the store for both; a file replaced after
  // that is not read again when the users collection is asked for.
  SessionResult r = Run({"groups", "copy|" + (root_ / "other" / kStore).string() + "|" + (user_dir_ / kStore).string(),
                         "list"});
  ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(r.lines);
  const std::vector<std::string> users = r.Starting("user ");
  ASSERT_EQ(users.size(), 1u) << ::testing::PrintToString(users);
  EXPECT_EQ(users[0].rfind("user First ", 0), 0u) << users[0];
}

// A compound file whose object directory is damaged: it opens, but its
// objects cannot be read.
void WriteStoreWithDamagedDirectory(const fs::path& path) {
  ComPtr<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(Utf8ToUtf16(path.string()).c_str(), 0x1012, 0, &root), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(root->CreateStream(u"Object Classes", 0x12, 0, 0, &stream), S_OK);
  ULONG written = 0;
  ASSERT_EQ(stream->Write("KVOD\x01\x00\x00\x00\xff\xff", 10, &written), S_OK);
  stream.Reset();
  ASSERT_EQ(root->Commit(STGC_OVERWRITE), S_OK);
}

TEST_F(UsersStore, StoreThatCouldNotBeReadIsNeverReplacedInThatSession) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
  } cases[] = {
      {"not a compound file", [](const fs::path& p) { WriteBytes(p, "this is no compound file"); }},
      {"damaged object directory", WriteStoreWithDamagedDirectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path store = user_dir_ / kStore;
    c.make(store);
    const std::string before = ReadBytes(store);

    // Neither the empty collections nor users added afterwards overwrite it.
    SessionResult r = Run({"list", "save", "user|Carl|pwCarl123|Carl Frost|", "save", "log"});
    ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.Starting("user ").empty());
    const std::vector<std::string> saves = r.Starting("save ");
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_NE(saves[0], "save 0x00000000");
    EXPECT_NE(saves[1], "save 0x00000000");
    EXPECT_EQ(ReadBytes(store), before);
    const std::vector<std::string> log = r.Starting("log ");
    ASSERT_FALSE(log.empty()) << "the failure is logged";
    EXPECT_NE(log[0].find(store.string()), std::string::npos) << log[0];
    ExpectNoPasswordLogged(r, {"pwCarl123"});
    std::vector<std::string> leftovers;
    for (const auto& entry : fs::directory_iterator(user_dir_)) leftovers.push_back(entry.path().filename());
    std::sort(leftovers.begin(), leftovers.end());
    // The store's lock file stays beside it, empty, as it always does.
    EXPECT_EQ(leftovers, (std::vector<std::string>{kLock, kStore})) << "no temporary file is left behind";
    EXPECT_EQ(fs::file_size(user_dir_ / kLock), 0u);
  }
}

TEST_F(UsersStore, StoreHeldByAnotherProcessReadsNothingAndStaysAsItWas) {
  MakeStore(user_dir_, "Anna");
  const fs::path store = user_dir_ / kStore;
  const std::string before = ReadBytes(store);
  {
    ComPtr<IStorage> held;
    ASSERT_EQ(StgOpenStorage(Utf8ToUtf16(store.string()).c_str(), nullptr, 0x12, nullptr, 0, &held), S_OK);
    SessionResult r = Run({"list", "user|Dora|pwDora42|Dora Lind|", "save", "log"});
    ASSERT_EQ(r.exit_code, 0) << ::testing::PrintToString(r.lines);
    EXPECT_TRUE(r.Starting("user Anna").empty());
    EXPECT_EQ(r.Starting("save "), std::vector<std::string>{"save 0x80030020"});
    EXPECT_FALSE(r.Starting("log ").empty());
    ExpectNoPasswordLogged(r, {"pwDora42", "pwAnna"});
  }
  EXPECT_EQ(ReadBytes(store), before);
  SessionResult after = Run({"list"});
  ASSERT_EQ(after.Starting("user ").size(), 1u);
  EXPECT_EQ(after.Starting("user ")[0].rfind("user Anna ", 0), 0u);
}


// Two sessions on one user folder (two jobs served under one account) each
// read the store, then change users and groups as the users dialog does,
// and save one after the other: each writes only its own changes onto
// what the other wrote. Both change Cem's full name: the later save wins,
// its log naming him. One removes Dora while the other changes her
// password: she stays removed, and the change is said not to be kept.
TEST_F(UsersStore, TwoSessionsOnOneUserFolderKeepEachOthersChanges) {
  SessionResult made = Run({"group|Field|Out of office", "group|Office|", "group|Night|Nachtschicht",
                            "user|Anna|anna-1|Anna Nowak|Lead",
                            "user|Bob|bob-1|Bob Stone|", "user|Cem|cem-1|Cem Yılmaz|", "user|Dora|dora-1|Dora Lind|",
                            "join|Anna|Field", "join|Bob|Field", "join|Bob|Office", "join|Cem|Office",
                            "join|Dora|Office", "join|Cem|Night", "save"});
  ASSERT_EQ(made.exit_code, 0) << ::testing::PrintToString(made.lines);
  const fs::path store = user_dir_ / kStore;
  const std::string initial = ReadBytes(store);

  // A moves Anna between groups and changes her password, renames a group,
  // describes another, adds Emre, removes Dora, and names Cem anew.
  const std::vector<std::string> changes_a = {
      "leave|Anna|Field", "join|Anna|Office", "set|Field|name|Saha", "set|Office|description|Büro",
      "set|Anna|password|anna-2", "user|Emre|emre-1|Emre Şahin|", "join|Emre|Office", "remove|Dora",
      "set|Cem|full|Cem Yılmaz (A)"};
  // B makes a group for Bob, describes him, renames him, names Cem anew
  // too, removes the night shift's group, changes Dora's password and adds
  // Fatma.
  const std::vector<std::string> changes_b = {"remove|Night",
      "group|Đội khảo sát|Vietnam crew", "join|Bob|Đội khảo sát", "set|Bob|description|Σημείωση για τον Bob",
      "set|Bob|name|Robert", "set|Cem|full|Cem Yılmaz (B)", "set|Dora|password|dora-2",
      "user|Fatma|fatma-1|Fatma Demir|", "join|Fatma|Office"};

  struct Case {
    const char* name;
    bool a_first;
    const char* cem_full_name;     // the later save's
    const char* later_save;        // what the later session's save answers
  } cases[] = {
      {"A saves first", true, "Cem Yılmaz (B)", "save 0x80040420"},
      {"B saves first", false, "Cem Yılmaz (A)", "save 0x00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(store, initial);
    const fs::path marks = root_ / (c.a_first ? "marks-a" : "marks-b");
    fs::create_directories(marks);
    const std::string first = c.a_first ? "a" : "b", second = c.a_first ? "b" : "a";
    // Both have read the store before either changes it; the second
    // changes it once the first has saved.
    auto steps = [&](const std::string& me, const std::string& other, const std::vector<std::string>& changes) {
      std::vector<std::string> s = {"list", "touch|" + (marks / (me + "-read")).string(),
                                    "wait|" + (marks / (other + "-read")).string()};
      if (me == second) s.push_back("wait|" + (marks / (first + "-saved")).string());
      s.insert(s.end(), changes.begin(), changes.end());
      s.insert(s.end(), {"save", "touch|" + (marks / (me + "-saved")).string(), "log"});
      return s;
    };
    const Started a = StartIn(user_dir_.string(), app_dir_.string(), steps("a", "b", changes_a));
    const Started b = StartIn(user_dir_.string(), app_dir_.string(), steps("b", "a", changes_b));
    const SessionResult ra = Finish(a), rb = Finish(b);
    ASSERT_EQ(ra.exit_code, 0) << ::testing::PrintToString(ra.lines);
    ASSERT_EQ(rb.exit_code, 0) << ::testing::PrintToString(rb.lines);
    const SessionResult& later = c.a_first ? rb : ra;
    EXPECT_EQ(later.Starting("save "), std::vector<std::string>{c.later_save});
    const std::vector<std::string> later_log = later.Starting("log ");
    const auto said = [&](const std::string& words) {
      return std::any_of(later_log.begin(), later_log.end(),
                         [&](const std::string& line) { return line.find(words) != std::string::npos; });
    };
    EXPECT_TRUE(said("another session changed the full name of the user Cem too"))
        << ::testing::PrintToString(later_log);
    EXPECT_EQ(said("no longer holds the user Dora"), c.a_first) << ::testing::PrintToString(later_log);
    ExpectNoPasswordLogged(ra, {"anna-2", "emre-1", "dora-1"});
    ExpectNoPasswordLogged(rb, {"dora-2", "fatma-1", "cem-1"});

    SessionResult kept = Run({"list"});
    ASSERT_EQ(kept.exit_code, 0) << ::testing::PrintToString(kept.lines);
    std::vector<std::string> users = kept.Starting("user ");
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{
                         "user Anna password=anna-2 full=Anna Nowak description=Lead groups=Office",
                         std::string("user Cem password=cem-1 full=") + c.cem_full_name + " description= groups=Office",
                         "user Emre password=emre-1 full=Emre Şahin description= groups=Office",
                         "user Fatma password=fatma-1 full=Fatma Demir description= groups=Office",
                         "user Robert password=bob-1 full=Bob Stone description=Σημείωση για τον Bob "
                         "groups=Saha,Office,Đội khảo sát",
                     }));
    std::vector<std::string> groups;
    for (const std::string& line : kept.Starting("group ")) groups.push_back(line.substr(0, line.find(" users=")));
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::string>{"group Office description=Büro", "group Saha description=Out of office",
                                                "group Đội khảo sát description=Vietnam crew"}));
  }
}

// Waits until a session has made the file `mark` (it says so by its
// steps); false when it ended first.
bool WaitForMark(const fs::path& mark, pid_t session) {
  for (;;) {
    if (fs::exists(mark)) return true;
    int status = 0;
    if (::waitpid(session, &status, WNOHANG) == session) return fs::exists(mark);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<std::string> KeptFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("Remote_users.kept-", 0) == 0)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(UsersStore, ChangesKeptAtAStopReachTheStoreWhereTheEntryIsAsItWas) {
  SessionResult made = Run({"group|Field|Out of office", "group|Office|", "user|Anna|anna-1|Anna Nowak|Lead",
                            "user|Bob|bob-1|Bob Stone|", "user|Cem|cem-1|Cem Yılmaz|", "user|Dora|dora-1|Dora Lind|",
                            "join|Anna|Field", "join|Bob|Office", "join|Cem|Office", "join|Dora|Office", "save"});
  ASSERT_EQ(made.exit_code, 0) << ::testing::PrintToString(made.lines);
  const fs::path marks = root_ / "marks";
  fs::create_directories(marks);
  auto mark = [&](const char* name) { return (marks / name).string(); };
  // A takes its changes while another process holds the store's lock, and
  // its end keeps them beside the store; C, which read the store before,
  // then changes Cem's password and writes it.
  const Started a = StartIn(user_dir_.string(), app_dir_.string(),
                            {"list", "touch|" + mark("a-read"), "wait|" + mark("locked"), "leave|Anna|Field",
                             "join|Anna|Office", "set|Anna|password|anna-2", "set|Bob|name|Robert",
                             "user|Emre|emre-1|Emre Şahin|", "group|Đội khảo sát|Vietnam crew",
                             "join|Emre|Đội khảo sát", "remove|Dora", "set|Office|description|Büro",
                             "set|Cem|full|Cem Yılmaz (A)", "keep", "touch|" + mark("a-kept"), "log"});
  const Started c = StartIn(user_dir_.string(), app_dir_.string(),
                            {"list", "touch|" + mark("c-read"), "wait|" + mark("a-kept"), "set|Cem|password|cem-2",
                             "save", "log"});
  ASSERT_TRUE(WaitForMark(marks / "a-read", a.pid) && WaitForMark(marks / "c-read", c.pid));
  const int lock = ::open((user_dir_ / kLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  WriteBytes(marks / "locked", "");
  const SessionResult ra = Finish(a);
  ::close(lock);
  const SessionResult rc = Finish(c);
  ASSERT_EQ(ra.exit_code, 0) << ::testing::PrintToString(ra.lines);
  ASSERT_EQ(rc.exit_code, 0) << ::testing::PrintToString(rc.lines);

  const std::vector<std::string> kept = KeptFiles(user_dir_);
  ASSERT_EQ(kept.size(), 1u);
  const fs::path kept_path = user_dir_ / kept[0];
  struct stat info {};
  ASSERT_EQ(::stat(kept_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u) << "it holds passwords, as the store does";
  const std::string what =
      "the group Office's new description, the new group Đội khảo sát, Anna's new password, Anna's new groups, "
      "Bob's new name Robert, Cem's new full name, the new user Emre, Dora's removal";
  EXPECT_EQ(ra.Starting("keep"),
            (std::vector<std::string>{"keep 0x00040421",
                                      "keep-says the users store \"" + (user_dir_ / kStore).string() +
                                          "\" was not written: its lock \"" + (user_dir_ / kLock).string() +
                                          "\" is held by another process; this session's changes of its users (" +
                                          what + ") are kept in \"" + kept_path.string() +
                                          "\" beside it, and the next start on this user folder writes them into "
                                          "the store"}));
  ExpectNoPasswordLogged(ra, {"anna-2", "emre-1"});
  const std::string kept_bytes = ReadBytes(kept_path);

  // The next start applies them, but for Cem's: C changed his entry since.
  SessionResult next = Run({"list", "log"});
  ASSERT_EQ(next.exit_code, 0) << ::testing::PrintToString(next.lines);
  std::vector<std::string> users = next.Starting("user ");
  std::sort(users.begin(), users.end());
  EXPECT_EQ(users, (std::vector<std::string>{
                       "user Anna password=anna-2 full=Anna Nowak description=Lead groups=Office",
                       "user Cem password=cem-2 full=Cem Yılmaz description= groups=Office",
                       "user Emre password=emre-1 full=Emre Şahin description= groups=Đội khảo sát",
                       "user Robert password=bob-1 full=Bob Stone description= groups=Office",
                   }));
  std::vector<std::string> groups;
  for (const std::string& line : next.Starting("group ")) groups.push_back(line.substr(0, line.find(" users=")));
  std::sort(groups.begin(), groups.end());
  EXPECT_EQ(groups, (std::vector<std::string>{"group Office description=Büro",
                                              "group Đội khảo sát description=Vietnam crew"}));
  const std::vector<std::string> log = next.Starting("log ");
  const auto said = [&](const std::string& words) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l == "log " + words; });
  };
  const std::string store = (user_dir_ / kStore).string();
  EXPECT_TRUE(said("The users store \"" + store + "\" took the changes a stopped session kept in \"" +
                   kept_path.string() +
                   "\": the group Office's new description, the new group Đội khảo sát, Anna's new password, "
                   "Anna's new groups, Bob's new name Robert, the new user Emre, Dora's removal."))
      << ::testing::PrintToString(log);
  EXPECT_TRUE(said("The users store \"" + store + "\" did not take Cem's new full name, kept in \"" +
                   kept_path.string() +
                   "\": another session changed the user Cem since that session read the store; the store keeps "
                   "what it holds."))
      << ::testing::PrintToString(log);
  ExpectNoPasswordLogged(next, {"anna-2", "emre-1", "cem-2"});
  EXPECT_TRUE(KeptFiles(user_dir_).empty()) << "the kept file goes once the store holds its changes";

  // A kept file that is not whole is named, and left as it is.
  const std::string damaged = kept_bytes.substr(0, kept_bytes.rfind("end "));
  const fs::path damaged_path = user_dir_ / "Remote_users.kept-20000101T000000Z-1";
  WriteBytes(damaged_path, damaged);
  SessionResult after = Run({"list", "log"});
  ASSERT_EQ(after.exit_code, 0) << ::testing::PrintToString(after.lines);
  std::vector<std::string> unchanged = after.Starting("user ");
  std::sort(unchanged.begin(), unchanged.end());
  EXPECT_EQ(unchanged, users);
  const std::vector<std::string> after_log = after.Starting("log ");
  EXPECT_NE(std::find(after_log.begin(), after_log.end(),
                      "log The changes kept in \"" + damaged_path.string() + "\" beside the users store \"" + store +
                          "\" could not be read: it is damaged; the file is left as it is."),
            after_log.end())
      << ::testing::PrintToString(after_log);
  EXPECT_EQ(ReadBytes(damaged_path), damaged);
}

}  // namespace
