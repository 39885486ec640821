// Every command that writes a file, given a name it cannot write there,
// fails with 2 before any work and says what the name is: too long for the
// system, a loop of symbolic links (on the way, or the name itself), a link
// that points nowhere, a folder, in a folder that is missing or not
// writable, a job that may be read but not written. Nothing is printed as done, and nothing is left beside the name
// nor in the run's temporary folder.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

// kvhost run as a user whom permissions stop: root, as CI runs the tests,
// writes into any folder and file unless the system takes that power from
// it. Dropped from the bounding set before the exec, it is not among the
// capabilities kvhost starts with.
bool WithoutOverridingPermissions() {
  return ::geteuid() != 0 || ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) == 0;
}

// Whether a program started so is refused writing into `folder`.
bool PermissionsHoldFor(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (WithoutOverridingPermissions())
      ::execl("/bin/sh", "sh", "-c", "test ! -w \"$1\"", "sh", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every name under `folder`, hidden ones and those inside folders too,
// without following links.
std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

class KvhostOddPaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    temps_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("kvtest_delta"));
    const Outcome made = scratch_->Run("--quiet project new site.kvp --point A");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    scratch_->WriteFile("point.xml",
                        kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                    "<RData status='Updated' Name='x.kvp'>\n"
                                                    "<Point id='1' System='WGS84' Name='P' Lat='35.2' Lon='139.6' "
                                                    "EllHt='70.5'/>\n</RData>\n"));
    const std::string job = ReadWholeFile(scratch_->Path("site.kvp"));
    fs::create_directories(scratch_->Path("a-folder"));
    fs::create_directories(scratch_->Path("locked"));
    scratch_->WriteFile("locked/job.kvp", job);
    scratch_->WriteFile("read-only.kvp", job);
    ::chmod(scratch_->Path("locked").c_str(), 0555);
    ::chmod(scratch_->Path("read-only.kvp").c_str(), 0444);
    fs::create_symlink("loop", scratch_->Path("loop"));
    fs::create_symlink("self.kvp", scratch_->Path("self.kvp"));
    fs::create_symlink("gone/nothing.kvp", scratch_->Path("dangling.kvp"));
  }
  static void TearDownTestSuite() {
    ::chmod(scratch_->Path("locked").c_str(), 0755);  // so that a user who is not root can remove it
    scratch_.reset();
    temps_.reset();
  }

  static std::unique_ptr<Scratch> scratch_;
  static std::unique_ptr<Scratch> temps_;
};
std::unique_ptr<Scratch> KvhostOddPaths::scratch_;
std::unique_ptr<Scratch> KvhostOddPaths::temps_;

TEST_F(KvhostOddPaths, EveryCommandThatWritesRefusesAnOddNameInItsWordsAndLeavesNothing) {
  // NEW is the name of a file the command makes (or replaces, with
  // --force where the row gives it); JOB a job it writes in place.
  struct Command {
    std::string args;
    bool takes_force;
  };
  const Command commands[] = {
      {"project new NEW", true},
      {"project save site.kvp NEW", true},
      {"project set site.kvp NEW --select A --value 1=B", true},
      {"project save JOB JOB --force", false},
      {"import --filter Korvel.ExchangeXMLImport point.xml --save NEW", true},
      {"import --filter Korvel.ExchangeXMLImport point.xml --into JOB", false},
      {"run --command KvTest.DeltaRun --job site.kvp --save NEW", true},
      {"run --command Korvel.Report.1:0 --out NEW", false},
      {"view --job site.kvp --command Korvel.EpochGrid.1 --select A --save NEW", true},
      {"export --filter Korvel.ExchangeXMLExport --job site.kvp NEW", true},
      {"report --job site.kvp --report Any --out NEW", false},
  };
  const std::string long_name = std::string(252, 'n') + ".kvp";
  struct Path {
    std::string what, new_file, job, says;
    std::string says_for_reports = "";  // where --out, which never replaces, is told otherwise
    bool with_force = false;
    bool needs_permissions = false;
  };
  const Path paths[] = {
      {"a 256-byte name", long_name, long_name, "File name too long"},
      {"a link loop on the way", "loop/x.kvp", "loop/x.kvp", "Too many levels of symbolic links"},
      {"a link loop at the name itself", "self.kvp", "self.kvp", "Too many levels of symbolic links"},
      {"a dangling link", "dangling.kvp", "dangling.kvp", "it is a symbolic link that points nowhere (to gone/nothing.kvp)"},
      {"a folder", "a-folder", "a-folder", "it is a folder"},
      {"a missing folder", "nowhere/x.kvp", "nowhere/x.kvp", "the folder nowhere does not exist"},
      {"a read-only folder", "locked/new.kvp", "locked/job.kvp", "the folder locked is not writable", "", false, true},
      {"a read-only job", "read-only.kvp", "read-only.kvp", "the file is not writable",
       "the file exists; a report never replaces a file", true, true},
  };
  const bool permissions_hold = PermissionsHoldFor(scratch_->Path("locked"));
  const std::vector<std::string> tree = TreeOf(scratch_->dir());
  const std::string job_bytes = ReadWholeFile(scratch_->Path("site.kvp"));

  struct Case {
    std::string args, target, says, temp;
    std::unique_ptr<kvhost_test::Child> child;
  };
  std::vector<Case> cases;
  for (const Path& path : paths) {
    if (path.needs_permissions && !permissions_hold) continue;
    for (const Command& command : commands) {
      const bool in_place = Has(command.args, "JOB");
      const std::string target = in_place ? path.job : path.new_file;
      std::string args = std::regex_replace(command.args, std::regex(in_place ? "JOB" : "NEW"), target);
      if (path.with_force && command.takes_force) args += " --force";
      const bool report = Has(command.args, "--out");
      const std::string temp = temps_->Path("tmp-" + std::to_string(cases.size()));
      fs::create_directories(temp);
      cases.push_back({args, target, report && !path.says_for_reports.empty() ? path.says_for_reports : path.says,
                       temp, nullptr});
    }
  }
  // A few at a time: each is a kvhost process of its own, most of whose
  // time goes to starting.
  const size_t at_once = 3;
  std::deque<Case*> running;
  const auto finish_oldest = [&] {
    Case& c = *running.front();
    running.pop_front();
    const Outcome o = c.child->Finish();
    const std::string shown = c.args.size() > 200 ? c.args.substr(0, 60) + "..." + c.args.substr(c.args.size() - 120)
                                                  : c.args;
    SCOPED_TRACE(shown);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: " + c.target + ": ")) << o.err;
    EXPECT_TRUE(Has(o.err, ": " + c.says)) << "expected: " << c.says << "\n" << o.err;
    EXPECT_EQ(o.out, "") << "nothing is said done";
    EXPECT_EQ(TreeOf(c.temp), std::vector<std::string>{}) << "left in TMPDIR:" << Joined(TreeOf(c.temp));
  };
  for (Case& c : cases) {
    if (running.size() == at_once) finish_oldest();
    const kvhost_test::ChildSetup setup{{"TMPDIR=" + c.temp},
                                        permissions_hold ? &WithoutOverridingPermissions : nullptr};
    c.child = scratch_->StartWith(setup, "--quiet " + c.args);
    ASSERT_TRUE(c.child);
    running.push_back(&c);
  }
  while (!running.empty()) finish_oldest();

  EXPECT_EQ(Joined(TreeOf(scratch_->dir())), Joined(tree)) << "a name came or went beside the targets";
  for (const char* job : {"site.kvp", "locked/job.kvp", "read-only.kvp"})
    EXPECT_TRUE(ReadWholeFile(scratch_->Path(job)) == job_bytes) << job << " was changed";
  if (!permissions_hold)
    GTEST_SKIP() << "root keeps writing into read-only folders here (no CAP_SETPCAP to give that up): "
                    "the read-only rows were left out";
}

// A module named by such a path is none that can be unregistered: said,
// never an abort.
TEST_F(KvhostOddPaths, AModuleNamedByAnOddPathIsRefusedInWords) {
  for (const std::string& module : {std::string(252, 'n') + ".so", std::string("loop/x.so")}) {
    const Outcome o = scratch_->Run("reg remove " + module);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: " + module + ": cannot unregister the module: ")) << o.err;
  }
}

// A save that fails after the import's work (a file-size limit that the new
// file reaches) leaves the job as it was, and nothing says "Added".
bool WithASmallFileSizeLimit() {
  const rlimit limit{2048, 2048};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TEST_F(KvhostOddPaths, AnImportWhoseJobIsNotWrittenSaysNothingWasAdded) {
  const std::string job = ReadWholeFile(scratch_->Path("site.kvp"));
  ASSERT_GT(job.size(), 2048u);
  scratch_->WriteFile("limited.kvp", job);
  for (const std::string& target : {std::string("--into limited.kvp"), std::string("--save limited-new.kvp")}) {
    SCOPED_TRACE(target);
    const std::string temp = temps_->Path("limited-" + target.substr(2, 4));
    fs::create_directories(temp);
    const kvhost_test::ChildSetup limited{{"TMPDIR=" + temp}, &WithASmallFileSizeLimit};
    const Outcome o = scratch_->RunWith(
        limited, "--quiet import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " " + target);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(Has(o.err, target.substr(7) + ": cannot save the job: File too large")) << o.err;
    EXPECT_FALSE(Has(o.out, "Added")) << o.out;
    EXPECT_EQ(TreeOf(temp), std::vector<std::string>{}) << "left in TMPDIR:" << Joined(TreeOf(temp));
  }
  EXPECT_TRUE(ReadWholeFile(scratch_->Path("limited.kvp")) == job);
  EXPECT_FALSE(fs::exists(scratch_->Path("limited-new.kvp")));
}

}  // namespace
