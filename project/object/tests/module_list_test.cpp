#include "project/object/module_list.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/com/com.h"

namespace {

class ModuleListFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvmodlist-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& bytes) {
    std::string path = dir_ + "/modules.txt";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(ModuleListFile, LinesBecomeEntriesWithEmptyLinesKept) {
  std::vector<YString> entries;
  ASSERT_EQ(ReadModuleList(Write("a\r\n\r\nb\r\n"), entries), S_OK);
  EXPECT_EQ(entries, (std::vector<YString>{"a", "", "b"}));
}

TEST_F(ModuleListFile, LongLinesAreTakenIn254CharacterPieces) {
  const std::string line(300, 'x');
  std::vector<YString> entries;
  ASSERT_EQ(ReadModuleList(Write(line + "\nlast"), entries), S_OK);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], std::string(254, 'x'));
  EXPECT_EQ(entries[1], std::string(46, 'x'));
  EXPECT_EQ(entries[2], "last");
}

TEST_F(ModuleListFile, AMissingFileAnswersTheSystemErrorAndAddsNothing) {
  std::vector<YString> entries{"kept"};
  EXPECT_EQ(ReadModuleList(dir_ + "/none.txt", entries), HRESULT_FROM_WIN32(ENOENT));
  EXPECT_EQ(entries, std::vector<YString>{"kept"});
}

}  // namespace
