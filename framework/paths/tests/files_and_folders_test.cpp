#include "framework/paths/files_and_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/shell/file_errors.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/temp_files.h"

namespace {

namespace fs = std::filesystem;

// Each test works inside a folder of its own, which is also the process's
// temporary folder while the test runs.
class FilesAndFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
    kvshell::SetTempFolder(root_);
  }
  void TearDown() override {
    kvshell::SetTempFolder("");
    fs::remove_all(root_);
  }
  YString Path(const YString& relative) const { return root_ + "/" + relative; }
  void Write(const YString& relative, const char* text = "x") const { std::ofstream(Path(relative)) << text; }

  YString root_;
};

TEST_F(FilesAndFolders, ExistenceTestsTellFilesFoldersAndMasks) {
  Write("a.txt");
  fs::create_directory(Path("sub"));
  EXPECT_TRUE(FileExists(Path("a.txt"), true));
  EXPECT_FALSE(FileExists(Path("sub"), true));  // a folder is not opened as a file
  EXPECT_TRUE(FileExists(Path("sub"), false));
  EXPECT_TRUE(FileExists(Path("*.txt"), false));
  EXPECT_TRUE(FileExists(Path("?.t?t"), false));
  EXPECT_FALSE(FileExists(Path("*.csv"), false));
  EXPECT_FALSE(FileExists(Path("sub/*.*"), false));  // "." and ".." are no files
  EXPECT_FALSE(FileExists(Path("b.txt"), true));
  EXPECT_TRUE(PathExists(Path("sub")));
  EXPECT_TRUE(PathExists(Path("a.txt")));
  EXPECT_FALSE(PathExists(Path("none")));
  EXPECT_FALSE(PathExists(""));
}

// A file mask's "?" stands for one letter of a file's name in any script.
TEST_F(FilesAndFolders, AMaskTakesLettersOfFileNamesInEveryScript) {
  fs::create_directory(Path("de"));
  fs::create_directory(Path("el"));
  fs::create_directory(Path("zh"));
  Write("de/Gr\xC3\xB6\xC3\x9F" "e.05o");                  // Größe.05o
  Write("el/\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7.05o");     // Βάση.05o
  Write("zh/\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9.05o");  // 测量点.05o
  const struct {
    const char* mask;
    bool found;
  } cases[] = {
      {"de/Gr??e.05o", true},  {"de/Gr????e.05o", false}, {"de/*e.05?", true},
      {"el/????.05o", true},   {"el/????????.05o", false}, {"el/\xCE\x92*.05o", true},
      {"zh/???.05o", true},    {"zh/?????????.05o", false}, {"zh/\xE6\xB5\x8B?\xE7\x82\xB9.*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(Path(c.mask), false), c.found) << c.mask;
}

TEST_F(FilesAndFolders, DirectoryTreeKeepsAbsolutePathsAbsolute) {
  const YString tree = root_ + "\\jobs//north\\2024";
  ASSERT_TRUE(CreateDirectoryTree(tree.c_str()));
  EXPECT_TRUE(fs::is_directory(Path("jobs/north/2024")));
  EXPECT_TRUE(CreateDirectoryTree(tree));  // existing: nothing to do
  Write("file");
  EXPECT_FALSE(CreateDirectoryTree(Path("file/below")));
  EXPECT_FALSE(CreateDirectoryTree(static_cast<const char*>(nullptr)));
  EXPECT_FALSE(CreateDirectoryTree("//"));
}

TEST_F(FilesAndFolders, TempFolderIsNewPrivateAndNamedAsATempFile) {
  YString first;
  YString second;
  ASSERT_EQ(CreateTempFolder(first), 0u);
  ASSERT_EQ(CreateTempFolder(second), 0u);
  EXPECT_NE(first, second);
  ASSERT_TRUE(first.starts_with(root_ + "/"));
  const YString name = first.substr(root_.size() + 1);
  ASSERT_EQ(name.size(), 9u);  // four hex digits, ".tmp", "/"
  EXPECT_EQ(name.substr(4), ".tmp/");
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 4u);
  struct stat info {};
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(first));

  kvshell::SetTempFolder(Path("missing"));
  YString unchanged = "keep";
  EXPECT_NE(CreateTempFolder(unchanged), 0u);
  EXPECT_EQ(unchanged, "keep");
}

TEST_F(FilesAndFolders, TempFileNamesSkipTakenNumbersAndOpenPrivately) {
  char made[MAX_PATH];
  const UINT number = GetTempFileNameA(root_.c_str(), "SOLAR", 0, made);
  ASSERT_NE(number, 0u);
  char expected[MAX_PATH];
  ASSERT_EQ(GetTempFileNameA(root_.c_str(), "SOLAR", number, expected), number);  // the name alone
  EXPECT_STREQ(made, expected);
  EXPECT_EQ(YString(made).substr(root_.size() + 1, 3), "SOL");
  struct stat info {};
  ASSERT_EQ(stat(made, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The search goes on from where the last one stopped: take the next two
  // numbers beforehand, and the third is found.
  for (UINT n : {number % 0xFFFF + 1, (number + 1) % 0xFFFF + 1}) {
    char name[MAX_PATH];
    GetTempFileNameA(root_.c_str(), "SOL", n, name);
    close(open(name, O_CREAT | O_WRONLY, 0600));
  }
  char next[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA(root_.c_str(), "SOL", 0, next), (number + 2) % 0xFFFF + 1);
}

TEST_F(FilesAndFolders, UniqueNameOnlyFindsAFreeName) {
  EXPECT_EQ(MakeUniqueFileName("report.htm", root_), Path("report.htm"));
  Write("report.htm");
  fs::create_directory(Path("report.htm (2)"));  // a folder takes the name too
  symlink("/nonexistent", Path("report.htm (3)").c_str());
  EXPECT_EQ(MakeUniqueFileName("report.htm", root_ + "/"), Path("report.htm (4)"));
  EXPECT_FALSE(fs::exists(Path("report.htm (4)")));
}

TEST_F(FilesAndFolders, MoveMergesFoldersReplacesFilesAndCreatesTheTarget) {
  fs::create_directories(Path("in/sub"));
  fs::create_directories(Path("out/sub"));
  Write("in/a.txt", "new");
  Write("in/.hidden");
  Write("in/sub/b.txt");
  Write("out/sub/c.txt");
  Write("out/a.txt", "old");
  ASSERT_EQ(MoveFolderContents(Path("in"), Path("out")), 0);
  EXPECT_TRUE(fs::is_empty(Path("in")));
  std::ifstream moved(Path("out/a.txt"));
  std::string text;
  moved >> text;
  EXPECT_EQ(text, "new");
  EXPECT_TRUE(fs::exists(Path("out/.hidden")));
  EXPECT_TRUE(fs::exists(Path("out/sub/b.txt")));
  EXPECT_TRUE(fs::exists(Path("out/sub/c.txt")));

  Write("in/d.txt");
  ASSERT_EQ(MoveFolderContents(Path("in\\"), Path("new/deeper")), 0);
  EXPECT_TRUE(fs::exists(Path("new/deeper/d.txt")));
}

TEST_F(FilesAndFolders, MoveAndDeleteRefuseAnEmptyFolderName) {
  EXPECT_EQ(MoveFolderContents("", Path("out")), static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MoveFolderContents(Path("in"), ""), static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(DeleteFolder(""), ERROR_INVALID_PARAMETER);
  EXPECT_NE(MoveFolderContents(Path("missing"), Path("out")), 0);
}

TEST_F(FilesAndFolders, DeleteRemovesLinksButNeverWhatTheyPointTo) {
  fs::create_directories(Path("keep"));
  Write("keep/precious.txt");
  fs::create_directories(Path("doomed/sub"));
  Write("doomed/sub/x.txt");
  fs::create_directory_symlink(Path("keep"), Path("doomed/link"));
  fs::create_symlink(Path("keep/precious.txt"), Path("doomed/sub/file-link"));
  ASSERT_EQ(DeleteFolder(Path("doomed")), 0u);
  EXPECT_FALSE(fs::exists(Path("doomed")));
  EXPECT_TRUE(fs::exists(Path("keep/precious.txt")));

  // A folder named by a link is not emptied through it.
  fs::create_directory_symlink(Path("keep"), Path("alias"));
  EXPECT_NE(DeleteFolder(Path("alias")), 0u);
  EXPECT_TRUE(fs::exists(Path("keep/precious.txt")));

  fs::create_directory(Path("empty"));
  EXPECT_EQ(DeleteFolder(Path("empty/")), 0u);
  EXPECT_FALSE(fs::exists(Path("empty")));
  EXPECT_EQ(DeleteFolder(Path("missing")), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesAndFolders, OpenWithShellAsksTheDesktopAndRunsNothing) {
  kvshell::ResetShellExecuteRequests();
  EXPECT_EQ(OpenWithShell(Path("report.htm")), 0u);
  EXPECT_EQ(OpenWithShell(""), ERROR_FILE_NOT_FOUND);
  const auto requests = kvshell::ShellExecuteRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, "open");
  EXPECT_EQ(requests[0].file, Path("report.htm"));
  EXPECT_EQ(requests[0].show, SW_SHOWNORMAL);
}

}  // namespace
