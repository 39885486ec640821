// A file kvhost writes under a name that is a symbolic link reaches the
// file the link names: the link stays as the user made it, the file it
// names gets the new contents and keeps its mode, and nothing is left
// beside either. A name that leads to no regular file (a FIFO, or a link
// to kvhost's own standard output) is refused in words before any work,
// with --force too and without offering it, and never holds kvhost up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::EntryNames;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

// A run that a FIFO held would hold the suite: each is ended after this
// long, which shows as the exit status 137.
const std::string kAtMostAMinute = "timeout -s KILL 60";

unsigned PermissionBitsOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class KvhostLinkedTargets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    for (const char* made : {"--quiet project new site.kvp --point A", "--quiet project new other.kvp --point Z"}) {
      const Outcome o = scratch_->Run(made);
      ASSERT_EQ(o.exit_code, 0) << o.err;
    }
    scratch_->WriteFile("point.xml",
                        kvhost_test::AsExchangeFile("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                                    "<RData status='Updated' Name='x.kvp'>\n"
                                                    "<Point id='1' System='WGS84' Name='P' Lat='35.2' Lon='139.6' "
                                                    "EllHt='70.5'/>\n</RData>\n"));
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  static std::string Dump(const std::string& job) {
    const Outcome o = scratch_->Run("--quiet project dump " + kvhost_test::Quote(job));
    EXPECT_EQ(o.exit_code, 0) << job << ": " << o.err;
    return o.out;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostLinkedTargets::scratch_;

// LINK names FOLDER/FILE by a relative link, as a user makes one for "the
// current job"; each command writes through it and finds the job it names
// changed, the link as it was, the mode the user gave the job, and no file
// left in either folder. The names are tried in German, Greek and Chinese
// too.
TEST_F(KvhostLinkedTargets, ACommandThatWritesThroughALinkChangesTheFileItNamesAndKeepsTheLink) {
  struct Names {
    std::string link, folder, file;
  };
  const Names names[] = {
      {"cur.kvp", "archive", "current.kvp"},
      {"Übersicht aktuell.kvp", "αρχείο", "测量 当前.kvp"},
  };
  struct Command {
    std::string args;  // LINK stands for the link's name
    std::string dumped;  // what the job the link names holds after
  };
  const Command commands[] = {
      {"project set LINK LINK --force --value Comment=hello", "Comment\thello\n"},
      {"import --filter Korvel.ExchangeXMLImport point.xml --into LINK", "Point\tP\t"},
      {"project save other.kvp LINK --force", "Point\tZ\n"},
  };
  const std::string job = ReadWholeFile(scratch_->Path("site.kvp"));
  for (const Names& n : names) {
    for (const Command& c : commands) {
      const std::string args = std::regex_replace(c.args, std::regex("LINK"), kvhost_test::Quote(n.link));
      SCOPED_TRACE(args);
      fs::remove_all(scratch_->Path(n.folder));
      fs::create_directories(scratch_->Path(n.folder));
      const std::string file = scratch_->WriteFile(n.folder + "/" + n.file, job);
      ::chmod(file.c_str(), 0640);
      fs::remove(scratch_->Path(n.link));
      fs::create_symlink(n.folder + "/" + n.file, scratch_->Path(n.link));
      const std::vector<std::string> beside_link = EntryNames(scratch_->dir());

      const Outcome o = scratch_->Run("--quiet " + args);
      EXPECT_EQ(o.exit_code, 0) << o.err;
      EXPECT_TRUE(fs::is_symlink(scratch_->Path(n.link))) << "the link was replaced by a file";
      std::error_code ec;
      EXPECT_EQ(fs::read_symlink(scratch_->Path(n.link), ec), fs::path(n.folder + "/" + n.file));
      EXPECT_TRUE(Has(Dump(file), c.dumped)) << "the job the link names is unchanged:\n" << Dump(file);
      EXPECT_EQ(PermissionBitsOf(file), 0640u);
      EXPECT_EQ(EntryNames(scratch_->Path(n.folder)), std::vector<std::string>{n.file});
      EXPECT_EQ(EntryNames(scratch_->dir()), beside_link);
    }
  }
}

// The other files kvhost replaces: an export's file, with --force, and the
// options store, which every run writes back.
TEST_F(KvhostLinkedTargets, AnExportAndTheOptionsStoreAreWrittenThroughALinkToo) {
  fs::create_directories(scratch_->Path("exports"));
  scratch_->WriteFile("exports/survey.xml", "old");
  fs::create_symlink("exports/survey.xml", scratch_->Path("survey-link.xml"));
  const Outcome exported =
      scratch_->Run("--quiet export --filter Korvel.ExchangeXMLExport --job site.kvp survey-link.xml --force");
  EXPECT_EQ(exported.exit_code, 0) << exported.err;
  EXPECT_TRUE(fs::is_symlink(scratch_->Path("survey-link.xml")));
  EXPECT_GT(fs::file_size(scratch_->Path("exports/survey.xml")), 3u) << "the export did not reach the linked file";
  EXPECT_EQ(EntryNames(scratch_->Path("exports")), std::vector<std::string>{"survey.xml"});

  fs::create_directories(scratch_->Path("settings"));
  const Outcome made = scratch_->Run("--quiet --options settings/options.reg project load site.kvp");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::create_symlink("settings/options.reg", scratch_->Path("options-link.reg"));
  struct stat before {}, after {};
  ASSERT_EQ(::stat(scratch_->Path("settings/options.reg").c_str(), &before), 0);
  const Outcome run = scratch_->Run("--quiet --options options-link.reg project load site.kvp");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(scratch_->Path("options-link.reg"))) << "the options store replaced the link";
  ASSERT_EQ(::stat(scratch_->Path("settings/options.reg").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the store the link names was not written back";
  std::vector<std::string> settings = EntryNames(scratch_->Path("settings"));
  std::erase(settings, "options.reg.lock");
  EXPECT_EQ(settings, std::vector<std::string>{"options.reg"});
}

// A FIFO made in the test's folder, and a link there to /proc/self/fd/1,
// which is kvhost's own standard output (a pipe the test reads): neither is
// a file to write, with --force neither, and kvhost says what it is
// instead of offering --force, writes nothing to them and is not held.
TEST_F(KvhostLinkedTargets, ANameThatLeadsToNoRegularFileIsRefusedWithItsReason) {
  ASSERT_EQ(::mkfifo(scratch_->Path("pipe.kvp").c_str(), 0644), 0);
  fs::create_symlink("/proc/self/fd/1", scratch_->Path("stdout.kvp"));
  struct Target {
    std::string name, says;
  };
  const Target targets[] = {
      {"pipe.kvp", "it is a FIFO (a pipe), not a regular file"},
      {"stdout.kvp", "it is a symbolic link to a FIFO (a pipe), not a regular file"},
  };
  const std::string commands[] = {
      "project save site.kvp T",
      "project save site.kvp T --force",
      "project set site.kvp T --force --value Comment=x",
      "export --filter Korvel.ExchangeXMLExport --job site.kvp T",
      "export --filter Korvel.ExchangeXMLExport --job site.kvp T --force",
      "import --filter Korvel.ExchangeXMLImport point.xml --into T",
      "import --filter Korvel.ExchangeXMLImport point.xml --save T --force",
  };
  struct Case {
    std::string args, target, says;
    std::unique_ptr<kvhost_test::Child> child;
  };
  std::vector<Case> cases;
  for (const Target& t : targets)
    for (const std::string& command : commands)
      cases.push_back({std::regex_replace(command, std::regex("\\bT\\b"), t.name), t.name, t.says, nullptr});
  // A few at a time, each in a process of its own.
  std::deque<Case*> running;
  const auto finish_oldest = [&] {
    Case& c = *running.front();
    running.pop_front();
    const Outcome o = c.child->Finish();
    SCOPED_TRACE(c.args);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: " + c.target + ": ")) << o.err;
    EXPECT_TRUE(Has(o.err, ": " + c.says + " (")) << o.err;
    EXPECT_FALSE(Has(o.err, "--force")) << "offers to replace what is no file: " << o.err;
    EXPECT_EQ(o.out, "") << "written through the link to standard output";
  };
  for (Case& c : cases) {
    if (running.size() == 3) finish_oldest();
    c.child = scratch_->Start("--quiet " + c.args, kAtMostAMinute);
    ASSERT_TRUE(c.child);
    running.push_back(&c);
  }
  while (!running.empty()) finish_oldest();
  struct stat info {};
  ASSERT_EQ(::lstat(scratch_->Path("pipe.kvp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(scratch_->Path("stdout.kvp"), ec), fs::path("/proc/self/fd/1"))
      << "the link was replaced";
}

}  // namespace
