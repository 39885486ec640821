#include "platform/shell/file_operation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileOperation : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kv-fileop-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative) const { std::ofstream(Path(relative)) << "x"; }

  int Run(UINT function, const std::string& from, const std::string& to = "") {
    const std::string from_list = from + '\0';
    const std::string to_list = to + '\0';
    SHFILEOPSTRUCTA op;
    op.wFunc = function;
    op.pFrom = from_list.c_str();
    op.pTo = to.empty() ? nullptr : to_list.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
    return SHFileOperationA(&op);
  }

  std::string root_;
};

TEST_F(FileOperation, PatternsPickTheEntriesOfTheFolder) {
  fs::create_directory(Path("in"));
  Write("in/a.txt");
  Write("in/b.csv");
  Write("in/c.txt");
  ASSERT_EQ(Run(FO_MOVE, Path("in/*.txt"), Path("out")), 0);
  EXPECT_TRUE(fs::exists(Path("out/a.txt")));
  EXPECT_TRUE(fs::exists(Path("out/c.txt")));
  EXPECT_TRUE(fs::exists(Path("in/b.csv")));
  ASSERT_EQ(Run(FO_DELETE, Path("in/b.csv")), 0);
  EXPECT_TRUE(fs::is_empty(Path("in")));
  EXPECT_EQ(Run(FO_DELETE, Path("in/none.txt")), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOperation, FolderCannotReplaceAFileNorAFileAFolder) {
  fs::create_directories(Path("in/x"));
  fs::create_directories(Path("out"));
  Write("out/x");
  EXPECT_NE(Run(FO_MOVE, Path("in/*.*"), Path("out")), 0);
  EXPECT_TRUE(fs::is_directory(Path("in/x")));
}

TEST_F(FileOperation, LinksAreMovedAsLinks) {
  fs::create_directories(Path("in"));
  fs::create_directories(Path("elsewhere"));
  Write("elsewhere/data.txt");
  fs::create_directory_symlink(Path("elsewhere"), Path("in/link"));
  ASSERT_EQ(Run(FO_MOVE, Path("in/*.*"), Path("out")), 0);
  EXPECT_TRUE(fs::is_symlink(Path("out/link")));
  EXPECT_TRUE(fs::exists(Path("elsewhere/data.txt")));
}

TEST_F(FileOperation, EmptyOrUnknownRequestsAreRefused) {
  SHFILEOPSTRUCTA op;
  op.wFunc = FO_DELETE;
  op.pFrom = "\0";
  EXPECT_EQ(SHFileOperationA(&op), static_cast<int>(ERROR_INVALID_PARAMETER));
  op.pFrom = nullptr;
  EXPECT_EQ(SHFileOperationA(&op), static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SHFileOperationA(nullptr), static_cast<int>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Run(0x7, Path("x")), static_cast<int>(ERROR_INVALID_PARAMETER));
}

}  // namespace
