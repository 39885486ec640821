// The dump's file appears under its name only complete, and never replaces
// a file that is there.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sidemodules/xmlsnapshot/dump_file.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, so that EntryCount() sees every file the dump leaves
// there, the temporary one included.
struct DumpFileTest : ::testing::Test {
  DumpFileTest() {
    char tmpl[] = "/tmp/kvdumpfile-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~DumpFileTest() override { fs::remove_all(dir); }
  size_t EntryCount() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST_F(DumpFileTest, TheFileAppearsOnlyWhenPublishedAndNoTemporaryFileStays) {
  const fs::path target = dir / "dump.xml";
  xmldump::TDumpFile file;
  ASSERT_TRUE(file.Create(target.string())) << file.Error();
  file.Write("<a/>");
  EXPECT_FALSE(fs::exists(target));
  // The one entry is the temporary file; after Publish() the one entry is the target, so the
  // temporary name has gone.
  EXPECT_EQ(EntryCount(), 1u);
  ASSERT_TRUE(file.Publish()) << file.Error();
  EXPECT_EQ(Read(target), "<a/>");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(DumpFileTest, AnExistingFileOrLinkIsNeverTouched) {
  const fs::path target = dir / "dump.xml";
  std::ofstream(target) << "mine";
  xmldump::TDumpFile file;
  EXPECT_FALSE(file.Create(target.string()));
  EXPECT_EQ(file.ErrorNumber(), EEXIST);
  EXPECT_EQ(Read(target), "mine");
  EXPECT_EQ(EntryCount(), 1u);

  // A name taken while the dump was written.
  const fs::path late = dir / "late.xml";
  ASSERT_TRUE(file.Create(late.string()));
  file.Write("dump");
  // Made after Create(), so that it is Publish() that meets the taken name.
  std::ofstream(late) << "theirs";
  EXPECT_FALSE(file.Publish());
  EXPECT_EQ(file.ErrorNumber(), EEXIST);
  EXPECT_EQ(Read(late), "theirs");
  EXPECT_EQ(EntryCount(), 2u) << "the temporary file is gone";

  // A dangling link under the name is a taken name too.
  const fs::path link = dir / "link.xml";
  fs::create_symlink(dir / "nowhere.xml", link);
  // A check that follows links would see no file here and take the name as free.
  EXPECT_FALSE(file.Create(link.string()));
  EXPECT_FALSE(fs::exists(dir / "nowhere.xml"));
}

TEST_F(DumpFileTest, AFolderThatCannotBeWrittenOrADiscardedDumpLeavesNoFile) {
  xmldump::TDumpFile file;
  EXPECT_FALSE(file.Create((dir / "missing" / "dump.xml").string()));
  EXPECT_NE(file.Error().find("missing"), std::string::npos) << file.Error();
  ASSERT_TRUE(file.Create((dir / "dump.xml").string()));
  file.Write("part");
  file.Discard();
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(DumpFileTest, AFailedWriteIsAFailureAndLeavesNoFile) {
  // A file-size limit makes the write fail as a full disk would.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process; with the signal ignored, the write returns EFBIG.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again afterwards without special rights.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  xmldump::TDumpFile file;
  const bool made = file.Create((dir / "dump.xml").string());
  // The 100 bytes exceed the limit of 16, so even if a first part is accepted the rest fails.
  file.Write(std::string(100, 'x'));
  const bool published = file.Publish();
  // Limit and handler are put back before the checks on the file, because a failed ASSERT returns
  // at once and later tests in this process would run with both changed.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(made);
  EXPECT_TRUE(file.Failed());
  EXPECT_FALSE(published);
  EXPECT_EQ(file.ErrorNumber(), EFBIG);
  EXPECT_EQ(EntryCount(), 0u);
}

}  // namespace
