// The reports and temporary folders, the four temporary files of an item
// session, and copies into a shared folder that never write through a link
// or over a file they must not replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/host/trash.h"
#include "platform/objcore/app_folders.h"
#include "platform/shell/temp_files.h"
#include "platform/testing/forbidden_call.h"
#include "reports/common/report_files.h"
#include "reports/common/tests/report_test_folder.h"

namespace {

// Gives each test its own reports folder and temporary folder under the private root and points
// the application and shell settings at them, so the functions under test work on real files
// without touching the user's. The tests then call the report file functions and check names,
// contents and modes directly through the file system. The settings outlive a fixture object, so
// they are cleared again after each test.
class ReportFiles : public ReportTestFolder {
 protected:
  // The base must run first: Path() only prefixes root_, which is empty until then.
  void SetUp() override {
    ReportTestFolder::SetUp();
    std::filesystem::create_directories(Path("app/reports"));
    std::filesystem::create_directories(Path("temp"));
    SetAppDir(Path("app/"));
    kvshell::SetTempFolder(Path("temp/"));
  }
  // Undoes SetUp in reverse: settings and trash are cleared while the folder still exists, so the
  // next test starts without names left from this one.
  void TearDown() override {
    SetAppDir("");
    kvshell::SetTempFolder("");
    kv::EmptyTrash();
    ReportTestFolder::TearDown();
  }
  // Uses lstat, which describes a link itself rather than its target. With stat, a link left in
  // place of a copy would pass for a regular file.
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
  }
};

}  // namespace

TEST_F(ReportFiles, FoldersComeFromTheApplicationAndTheTemporaryFolder) {
  EXPECT_EQ(GetReportsFolder(), Path("app/reports/"));
  EXPECT_EQ(GetReportTempFolder(), Path("temp/"));
}

TEST_F(ReportFiles, TheFourTemporaryFilesAreNewEmptyAndDistinctAcrossSessions) {
  YString names[8];
  ASSERT_EQ(MakeReportTempFiles(GetReportTempFolder(), names[0], names[1], names[2], names[3]), S_OK);
  ASSERT_EQ(MakeReportTempFiles(GetReportTempFolder(), names[4], names[5], names[6], names[7]), S_OK);
  // The prefixes stand in the order of the output parameters, so i % 4 finds the one for both
  // sessions: names[5] is the second file of the second session and must start with "ITM".
  const char* prefixes[] = {"RPT", "ITM", "XSL", "XML"};
  std::set<YString> distinct;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(names[i]);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(names[i].rfind(Path("temp/") + prefixes[i % 4], 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(names[i]), 0u);
    EXPECT_EQ(Mode(names[i]) & 0777, 0600u) << "temporary files are the user's alone";
    distinct.insert(names[i]);
  }
  // The set drops duplicates, so eight entries mean that no name repeats within a session or
  // between the two.
  EXPECT_EQ(distinct.size(), 8u);

  HandReportTempFilesToHost(nullptr, names[0], names[1], names[2], names[3]);
  // Only the first session's four names were handed over; the other four files go when the test
  // folder is removed.
  const auto trashed = kv::TrashedFiles();
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(std::find(trashed.begin(), trashed.end(), names[i]), trashed.end()) << names[i];
}

TEST_F(ReportFiles, AFolderWhereNoFileCanBeMadeFailsWithAFailureCodeAndKeepsTheOutputs) {
  Write("a file", "x");
  struct Case {
    const char* name;
    std::string folder;
  };
  std::vector<Case> cases = {{"missing folder", Path("no such folder/")}, {"a file, not a folder", Path("a file/")}};
  // Root may write regardless of permission bits, so the read-only case would succeed there and is
  // left out.
  if (geteuid() != 0) {
    std::filesystem::create_directories(Path("read-only"));
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. It stays empty,
    // so it can still be removed at the end.
    chmod(Path("read-only").c_str(), 0500);
    cases.push_back({"read-only folder", Path("read-only/")});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs start with a marker, so a name stored before the failure would show.
    YString description = "kept", item = "kept", sheet = "kept", data = "kept";
    const HRESULT hr = MakeReportTempFiles(c.folder, description, item, sheet, data);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr << ": a system error number would count as success";
    // Bits 16 to 28 of an HRESULT are its facility, and 7 is the one for Win32 errors, as in
    // 0x80070002.
    EXPECT_EQ((static_cast<uint32_t>(hr) >> 16) & 0x1FFF, 7u) << "a system error's HRESULT";
    EXPECT_EQ(description, "kept");
    EXPECT_EQ(item, "kept");
    EXPECT_EQ(sheet, "kept");
    EXPECT_EQ(data, "kept");
  }
}

TEST_F(ReportFiles, AResourceCopyReplacesAnOlderCopyAndALinkButNeverWritesThroughIt) {
  Write("app/reports/report.css", "body { color: black; }");
  chmod(Path("app/reports/report.css").c_str(), 0444);
  Write("victim.txt", "precious");
  // The link sits at the very name the copy will take. Opening that name for writing would follow
  // it and overwrite the victim, so the copy has to be made elsewhere and renamed over the link.
  ASSERT_EQ(symlink(Path("victim.txt").c_str(), Path("temp/report.css").c_str()), 0);

  ASSERT_EQ(CopyReportResourceToTempFolder(GetReportTempFolder(), "report.css"), S_OK);
  EXPECT_EQ(Read(Path("victim.txt")), "precious");
  EXPECT_TRUE(S_ISREG(Mode(Path("temp/report.css")))) << "the link itself was replaced";
  EXPECT_EQ(Read(Path("temp/report.css")), "body { color: black; }");
  EXPECT_EQ(Mode(Path("temp/report.css")) & 0777, 0600u) << "a read-only source leaves a writable copy";

  // A later session overwrites the copy; nothing else is left in the folder.
  Write("app/reports/report.css", "");
  // The source is still read-only from above. An ordinary user's Write would fail on it without a
  // report, and the next copy would carry the old text.
  chmod(Path("app/reports/report.css").c_str(), 0644);
  Write("app/reports/report.css", "p {}");
  ASSERT_EQ(CopyReportResourceToTempFolder(GetReportTempFolder(), "report.css"), S_OK);
  EXPECT_EQ(Read(Path("temp/report.css")), "p {}");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path("temp"))) ++entries;
  EXPECT_EQ(entries, 1u) << "the private copy was renamed, not left behind";
}

TEST_F(ReportFiles, SessionsCopyingAtTheSameTimeLeaveOneWholeCopy) {
  // The content is 204800 bytes, so a copy published before it was complete would compare as
  // shorter.
  const std::string css(200 * 1024, 'c');
  Write("app/reports/report.css", css);
  // Both threads count into this, hence the atomic; it is checked only after both have been
  // joined.
  std::atomic<int> failures{0};
  auto copy_often = [&] {
    // Two threads with 20 rounds each make 40 copies onto one name. Each must succeed, also when
    // the other thread replaces the target in between.
    for (int i = 0; i < 20; ++i)
      if (CopyReportResourceToTempFolder(GetReportTempFolder(), "report.css") != S_OK) ++failures;
  };
  std::thread first(copy_often), second(copy_often);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Read(Path("temp/report.css")), css);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path("temp"))) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(ReportFiles, AMissingResourceFailsAndLeavesTheTemporaryFolderAlone) {
  EXPECT_TRUE(FAILED(CopyReportResourceToTempFolder(GetReportTempFolder(), "KORVEL2.gif")));
  // Neither an empty target nor a private copy may remain when the source cannot be read.
  EXPECT_TRUE(std::filesystem::is_empty(Path("temp")));
}

TEST_F(ReportFiles, ACopyThatMustNotReplaceRefusesATakenNameWhetherFileOrLink) {
  Write("report.htm", "<html>new</html>");
  Write("existing.htm", "old");
  Write("victim.txt", "precious");
  ASSERT_EQ(symlink(Path("victim.txt").c_str(), Path("link.htm").c_str()), 0);
  // A check that follows links would call this name free, since its target does not exist, and
  // creating the file through it would make nowhere.txt.
  ASSERT_EQ(symlink(Path("nowhere.txt").c_str(), Path("dangling.htm").c_str()), 0);
  for (const char* taken : {"existing.htm", "link.htm", "dangling.htm"}) {
    SCOPED_TRACE(taken);
    EXPECT_EQ(CopyFilePrivately(Path("report.htm"), Path(taken), false), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  }
  EXPECT_EQ(Read(Path("existing.htm")), "old");
  EXPECT_EQ(Read(Path("victim.txt")), "precious");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere.txt")));

  // "out/../fresh.htm" looks like "fresh.htm", but the system resolves "out" first and finds no
  // such folder.
  ASSERT_EQ(CopyFilePrivately(Path("report.htm"), Path("out/../fresh.htm"), false),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
      << "a folder that does not exist";
  ASSERT_EQ(CopyFilePrivately(Path("report.htm"), Path("fresh.htm"), false), S_OK);
  EXPECT_EQ(Read(Path("fresh.htm")), "<html>new</html>");
  // Private copies have names that begin with a dot; the iterator lists those too.
  for (const auto& e : std::filesystem::directory_iterator(root_))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a private copy was left behind: " << e.path();
}

// Where the file system has neither the rename that keeps a taken name
// (EINVAL) nor links (EPERM), as the kernel answers in the child, the copy
// is still published, and a taken name still refused.
TEST_F(ReportFiles, ACopyThatMustNotReplaceIsMadeWhereTheFileSystemHasNoLinks) {
  Write("report.htm", "<html>new</html>");
  Write("existing.htm", "old");
  // The statement runs in a child process, so the refused system calls stay refused only there,
  // while the files it makes are visible to the checks below. The exit code tells the step that
  // failed: 3 for setting up the refusals, 4 for the taken name, 5 for the new one.
  EXPECT_EXIT(
      {
        if (!kvtesting::RefuseSystemCall(SYS_renameat2, EINVAL) || !kvtesting::RefuseSystemCall(SYS_link, EPERM) ||
            !kvtesting::RefuseSystemCall(SYS_linkat, EPERM))
          _exit(3);
        if (CopyFilePrivately(Path("report.htm"), Path("existing.htm"), false) != HRESULT_FROM_WIN32(ERROR_FILE_EXISTS))
          _exit(4);
        _exit(CopyFilePrivately(Path("report.htm"), Path("fresh.htm"), false) == S_OK ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Read(Path("fresh.htm")), "<html>new</html>");
  EXPECT_EQ(Read(Path("existing.htm")), "old");
  for (const auto& e : std::filesystem::directory_iterator(root_))
    EXPECT_NE(e.path().filename().string()[0], '.') << "a private copy was left behind: " << e.path();
}
