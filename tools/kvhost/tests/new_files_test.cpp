// What kvhost writes without --force appears whole under its name or not at
// all, and never over a file that is there, even one that another writer
// made a moment before: two kvhost processes writing one new name cannot
// both succeed. It is published so on file systems that refuse the
// no-replace rename (NFS) or links too (vfat, many SMB mounts), which a
// seccomp filter in the child stands for. A write that a file-size limit
// cuts short fails in words and leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/forbidden_call.h"
#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::ChildSetup;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

// The names of the points a job file holds, as python3-olefile and the
// storage's layout read them (job_classes.py): one "text:NAME" line each.
std::string StoredPoints(const std::string& job) {
  const std::string command = "/usr/bin/python3 " + std::string(KV_TEST_DATA_DIR) +
                              "/../tools/kvhost/tests/job_classes.py records '" + job +
                              "' HostPoint 2>&1 | sed -n 's/.* 1=\\(text:[^ ]*\\).*/\\1/p'";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
    pclose(pipe);
  }
  return text;
}

class KvhostNewFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    for (const char* job : {"one", "two"}) {
      const Outcome made = Kvhost(std::string("project new ") + job + ".kvp --comment " + job + " --point " + job);
      ASSERT_EQ(made.exit_code, 0) << made.err;
      scratch_->WriteFile(std::string(job) + ".xml",
                          kvhost_test::AsExchangeFile(std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                                  "<RData status='Updated' Name='x.kvp'>\n"
                                                                  "<Point id='1' System='WGS84' Name='") +
                                                      job + "' Lat='35.2' Lon='139.6' EllHt='70.5'/>\n</RData>\n"));
    }
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static Outcome Kvhost(const std::string& args, const ChildSetup& setup = {}) {
    return scratch_->RunWith(setup, "--quiet " + args);
  }
  static std::string Path(const std::string& name) { return scratch_->Path(name); }
  static std::string Dump(const std::string& job) { return Kvhost("project dump " + job).out; }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostNewFiles::scratch_;

// Ten rounds of two processes started together, writing one new name: the
// check kvhost makes before its work passes for both, so only the
// publishing can keep the second from replacing the first.
TEST_F(KvhostNewFiles, OfTwoWritersOfOneNewNameOneSucceedsTheOtherSaysTheFileExists) {
  const std::string imported[] = {"import --filter Korvel.ExchangeXMLImport one.xml --save ",
                                  "import --filter Korvel.ExchangeXMLImport two.xml --save "};
  const std::string saved[] = {"project save one.kvp ", "project save two.kvp "};
  for (const std::string* commands : {saved, imported}) {
    for (int round = 0; round < 10; ++round) {
      const std::string out = "race-" + std::to_string(round) + (commands == saved ? "-saved" : "-imported") + ".kvp";
      SCOPED_TRACE(commands[0] + out);
      // The leak checker's own tracer now and then crashes at the exit of a
      // busy machine's processes (exit 1 after all went well); what these
      // runs do is checked for leaks where it runs alone.
      const ChildSetup no_leak_check{{"ASAN_OPTIONS=detect_leaks=0"}, nullptr};
      std::unique_ptr<kvhost_test::Child> first = scratch_->StartWith(no_leak_check, "--quiet " + commands[0] + out);
      std::unique_ptr<kvhost_test::Child> second = scratch_->StartWith(no_leak_check, "--quiet " + commands[1] + out);
      ASSERT_TRUE(first && second);
      const Outcome outcomes[] = {first->Finish(), second->Finish()};
      const int won = outcomes[0].exit_code == 0 ? 0 : 1;
      EXPECT_EQ(outcomes[won].exit_code, 0) << outcomes[won].err;
      EXPECT_EQ(outcomes[1 - won].exit_code, 2) << outcomes[1 - won].err;
      EXPECT_TRUE(Has(outcomes[1 - won].err, out + ": cannot save the job: the file exists"))
          << outcomes[1 - won].err;
      // The file is the winner's whole job, as another reader reads it, and
      // nothing else is left.
      const std::string points = StoredPoints(Path(out));
      EXPECT_EQ(points, won == 0 ? "text:one\n" : "text:two\n") << outcomes[0].err << outcomes[1].err;
      for (const std::string& name : kvhost_test::EntryNames(scratch_->dir()))
        EXPECT_FALSE(name.rfind("." + out, 0) == 0) << name << " is left beside " << out;
    }
  }
}

// File systems that lack the rename that keeps a taken name (EINVAL, as
// NFS answers), and links too (EPERM, as vfat answers).
bool WithoutNoReplaceRename() { return kvtesting::RefuseSystemCall(SYS_renameat2, EINVAL); }
bool WithoutNoReplaceRenameOrLinks() {
  return kvtesting::RefuseSystemCall(SYS_renameat2, EINVAL) && kvtesting::RefuseSystemCall(SYS_link, EPERM) &&
         kvtesting::RefuseSystemCall(SYS_linkat, EPERM);
}

TEST_F(KvhostNewFiles, OutputsArePublishedWhereTheFileSystemRefusesTheNoReplaceRename) {
  ASSERT_EQ(Kvhost("export --filter Korvel.ExchangeXMLExport --job one.kvp plain.xml").exit_code, 0);
  const std::string exported = ReadWholeFile(Path("plain.xml"));
  const std::string dumped = Dump("one.kvp");
  const struct {
    const char* name;
    bool (*file_system)();
  } file_systems[] = {{"no-replace-rename", &WithoutNoReplaceRename},
                      {"no-links", &WithoutNoReplaceRenameOrLinks}};
  for (const auto& fsys : file_systems) {
    SCOPED_TRACE(fsys.name);
    const ChildSetup setup{{}, fsys.file_system};
    const std::string xml = std::string(fsys.name) + ".xml", kvp = std::string(fsys.name) + ".kvp";
    const Outcome export_run = Kvhost("export --filter Korvel.ExchangeXMLExport --job one.kvp " + xml, setup);
    EXPECT_EQ(export_run.exit_code, 0) << export_run.err;
    EXPECT_TRUE(ReadWholeFile(Path(xml)) == exported) << "the export differs from one made without the filter";
    const Outcome save_run = Kvhost("project save one.kvp " + kvp, setup);
    EXPECT_EQ(save_run.exit_code, 0) << save_run.err;
    EXPECT_EQ(Dump(kvp), dumped);
    // A file that is there stays as it is.
    const Outcome refused = Kvhost("export --filter Korvel.ExchangeXMLExport --job two.kvp " + xml, setup);
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
    EXPECT_TRUE(ReadWholeFile(Path(xml)) == exported);
  }
  for (const std::string& name : kvhost_test::EntryNames(scratch_->dir())) EXPECT_NE(name[0], '.') << name << " is left behind";
}

// A file-size limit (ulimit -f) that cuts the new file short: the write
// fails with EFBIG rather than the signal ending kvhost, which says so in
// words, leaves the old file as it was and removes what it made meanwhile.
bool WithAFileSizeLimit() {
  const rlimit limit{2048, 2048};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TEST_F(KvhostNewFiles, AWriteCutShortByAFileSizeLimitFailsInWordsAndLeavesNothing) {
  ASSERT_EQ(Kvhost("import --filter Korvel.ExchangeXMLImport " + kvhost_test::kSampleSurvey + " --save survey.kvp")
                .exit_code,
            0);
  const std::string temp = Path("limited-tmp");
  fs::create_directories(temp);
  fs::create_directories(Path("limited"));
  scratch_->WriteFile("limited/old.kvp", ReadWholeFile(Path("one.kvp")));
  scratch_->WriteFile("limited/old.xml", "<old/>");
  const ChildSetup limited{{"TMPDIR=" + temp}, &WithAFileSizeLimit};
  const struct {
    std::string args, file, says;
  } cases[] = {
      {"project save survey.kvp limited/old.kvp --force", "limited/old.kvp", "cannot save the job: "},
      {"export --filter Korvel.ExchangeXMLExport --job survey.kvp limited/old.xml --force", "limited/old.xml",
       "cannot export: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string before = ReadWholeFile(Path(c.file));
    const Outcome o = Kvhost(c.args, limited);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: " + c.file + ": " + c.says + "File too large")) << o.err;
    EXPECT_TRUE(ReadWholeFile(Path(c.file)) == before);
    EXPECT_EQ(kvhost_test::EntryNames(Path("limited")), (std::vector<std::string>{"old.kvp", "old.xml"}));
    EXPECT_TRUE(kvhost_test::EntryNames(temp).empty()) << kvhost_test::EntryNames(temp)[0];
  }
}

}  // namespace
