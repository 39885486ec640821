// The temporary folders kvhost's runs make in TMPDIR (kvhost-XXXXXX): a
// run that dies without removing its own (killed, out of memory in a way
// nothing took) leaves it to the next run of the same user, which removes
// it once nobody holds its lock; a live run's folder, another user's, and
// anything else that only looks like one are never touched. Each state is
// made by construction: a live run is a `kvhost session` waiting on a FIFO
// for its next line, a dead run one killed while it waited.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Child;
using kvhost_test::ChildSetup;
using kvhost_test::Outcome;
using kvhost_test::Quote;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

constexpr const char* kLock = ".kvhost-run.lock";

class KvhostRunFolders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    // A job for each session (a session holds its job) and one for the runs.
    for (const char* job : {"job.kvp", "dead.kvp", "live.kvp"})
      ASSERT_EQ(scratch_->Run("--quiet project new " + std::string(job) + " --point P1").exit_code, 0);
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // Each test's own TMPDIR.
  void SetUp() override {
    tmp_ = scratch_->Path(std::string("tmp-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directory(tmp_);
  }

  // A run with TMPDIR the test's own, reading its script (when `fifo` is
  // given) from that FIFO.
  ChildSetup WithTmp(const std::string& fifo = "") const {
    ChildSetup setup;
    setup.environment = {"TMPDIR=" + tmp_};
    if (!fifo.empty()) setup.launcher = "sh -c 'exec \"$@\" < " + Quote(fifo) + "' sh";
    return setup;
  }

  // The run folders in TMPDIR that hold their lock file.
  std::vector<std::string> LockedFolders() const {
    std::vector<std::string> folders;
    for (const std::string& name : kvhost_test::EntryNames(tmp_))
      if (name.rfind("kvhost-", 0) == 0 && fs::exists(tmp_ + "/" + name + "/" + kLock)) folders.push_back(name);
    return folders;
  }

  // A session that waits for its script's next line on a FIFO the test
  // holds open (so it never reads the script's end): its folder, made and
  // locked before the job is opened, is the one that appears in TMPDIR.
  struct WaitingSession {
    std::unique_ptr<Child> child;
    int fifo = -1;
    std::string folder;
  };
  WaitingSession StartWaitingSession(const std::string& name) {
    WaitingSession session;
    const std::string fifo = scratch_->Path(name + ".fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    session.fifo = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const std::vector<std::string> before = LockedFolders();
    session.child = scratch_->StartWith(WithTmp(fifo), "--quiet session --job " + name + ".kvp");
    // The session writes nothing before its first line; its folder shows
    // that it runs.
    for (int tenths = 0; tenths < 600 && session.folder.empty(); ++tenths) {
      for (const std::string& folder : LockedFolders())
        if (std::find(before.begin(), before.end(), folder) == before.end()) session.folder = folder;
      if (session.folder.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(session.folder.empty()) << "the session made no locked folder in " << tmp_;
    return session;
  }

  Outcome RunInTmp(const std::string& args) const { return scratch_->RunWith(WithTmp(), args); }

  // A folder as a run that died leaves it: its lock file, which nobody
  // holds, and a file of its work.
  void MakeDeadRunsFolder(const std::string& path) const {
    fs::create_directory(path);
    std::ofstream(path + "/" + kLock);
    std::ofstream(path + "/work.tmp") << "left";
  }

  static std::unique_ptr<Scratch> scratch_;
  std::string tmp_;
};
std::unique_ptr<Scratch> KvhostRunFolders::scratch_;

TEST_F(KvhostRunFolders, ADeadRunsFolderIsRemovedByTheNextRunAndALiveRunsIsKept) {
  WaitingSession dead = StartWaitingSession("dead");
  WaitingSession live = StartWaitingSession("live");
  ASSERT_FALSE(dead.folder.empty());
  ASSERT_FALSE(live.folder.empty());
  // Killed as it waits: nothing of it removes its folder.
  ASSERT_EQ(::kill(dead.child->pid(), SIGKILL), 0);
  dead.child->Finish();
  ::close(dead.fifo);
  ASSERT_TRUE(fs::exists(tmp_ + "/" + dead.folder));

  const Outcome next = RunInTmp("--quiet project dump job.kvp");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(fs::exists(tmp_ + "/" + dead.folder)) << "the dead run's folder stayed";
  EXPECT_TRUE(fs::exists(tmp_ + "/" + live.folder + "/" + kLock)) << "the live run's folder went";

  // The live run goes on in its folder and removes it as it ends.
  ASSERT_EQ(::write(live.fifo, "quit\n", 5), 5);
  ::close(live.fifo);
  const Outcome ended = live.child->Finish();
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  EXPECT_EQ(kvhost_test::EntryNames(tmp_), std::vector<std::string>{});
}

// Only a folder of mkdtemp's name, a folder and no link, of the run's own
// user, whose lock file is there and free, is a dead run's. A folder of an
// older kvhost without a lock (or of a run that has not yet locked it), a
// name of another form, a link to a dead run's folder and a file are kept
// as they are; the dead run's folder beside them goes.
TEST_F(KvhostRunFolders, WhatOnlyLooksLikeADeadRunsFolderIsKept) {
  const std::string dead = tmp_ + "/kvhost-De4dRn";
  MakeDeadRunsFolder(dead);
  const std::string unlocked = tmp_ + "/kvhost-Ab12Cd";
  fs::create_directory(unlocked);
  std::ofstream(unlocked + "/work.tmp") << "kept";
  const std::string other_form = tmp_ + "/kvhost-build";
  MakeDeadRunsFolder(other_form);
  const std::string elsewhere = scratch_->Path("elsewhere");
  MakeDeadRunsFolder(elsewhere);
  fs::create_directory_symlink(elsewhere, tmp_ + "/kvhost-L1nkXy");
  std::ofstream(tmp_ + "/kvhost-F1leAb") << "kept";

  const Outcome next = RunInTmp("--quiet project dump job.kvp");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(fs::exists(dead)) << "the dead run's folder stayed";
  EXPECT_TRUE(fs::exists(unlocked + "/work.tmp"));
  EXPECT_TRUE(fs::exists(other_form + "/work.tmp"));
  EXPECT_TRUE(fs::is_symlink(tmp_ + "/kvhost-L1nkXy"));
  EXPECT_TRUE(fs::exists(elsewhere + "/work.tmp"));
  EXPECT_TRUE(fs::is_regular_file(tmp_ + "/kvhost-F1leAb"));
}

// Another user's run folder is never looked into, dead or not, whatever
// rights the running user has over it: made by root for the user nobody.
TEST_F(KvhostRunFolders, AnotherUsersRunFolderIsNeverTouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user is made by root";
  const std::string others = tmp_ + "/kvhost-0th3rU";
  MakeDeadRunsFolder(others);
  for (const std::string& path : {others, others + "/" + kLock, others + "/work.tmp"})
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
  const std::string own = tmp_ + "/kvhost-De4dRn";
  MakeDeadRunsFolder(own);

  const Outcome next = RunInTmp("--quiet project dump job.kvp");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_FALSE(fs::exists(own)) << "the run's own user's dead folder stayed";
  EXPECT_TRUE(fs::exists(others + "/work.tmp")) << "another user's folder was touched";
}

}  // namespace
