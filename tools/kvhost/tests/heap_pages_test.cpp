// Which command lines kvhost starts anew with large heap pages: those that
// name a file large enough for its job to fill hundreds of megabytes.
#include "tools/kvhost/heap_pages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/kvhost/command_line.h"

namespace {

// Gives each test its own folder under /tmp with a tiny file, two 64 MiB files and a subfolder, so
// sizes are read from real files.
class HeapPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/kvhost-heap-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    std::ofstream(dir_ + "/small.xml") << "<RData/>";
    // Sparse: its size without its disk space.
    ASSERT_EQ(truncate(File("large.xml", "").c_str(), 64 << 20), 0);
    ASSERT_EQ(truncate(File("large.kvp", "").c_str(), 64 << 20), 0);
    std::filesystem::create_directory(dir_ + "/folder");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The temporary stream closes at the end of its statement, so the file exists on return;
  // truncate needs that, as it does not create files.
  std::string File(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
    return dir_ + "/" + name;
  }
  // Creates nothing, so missing.xml and new.kvp name files that do not exist.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

TEST_F(HeapPagesTest, AFileOfSomeMegabytesAmongTheWordsOrOptionValuesCallsForThem) {
  struct Case {
    kvhost::ParsedCommand command;
    bool large;
  };
  // One large file is enough, whether it is the second word or an option's value; absent files, a
  // folder and an empty command give false.
  const Case cases[] = {
      {{{Path("small.xml")}, {{"filter", "Korvel.ExchangeXMLImport"}}}, false},
      {{{Path("large.xml")}, {{"filter", "Korvel.ExchangeXMLImport"}}}, true},
      {{{Path("small.xml"), Path("large.xml")}, {}}, true},
      {{{Path("small.xml")}, {{"into", Path("large.kvp")}}}, true},
      {{{Path("missing.xml")}, {{"save", Path("new.kvp")}}}, false},
      {{{Path("folder")}, {{"force", ""}}}, false},
      {{{}, {}}, false},
  };
  for (const Case& c : cases) {
    // Rebuilt only to label a failing case.
    std::string line;
    for (const std::string& w : c.command.words) line += w + " ";
    for (const auto& [name, value] : c.command.options) line += "--" + name + " " + value + " ";
    EXPECT_EQ(kvhost::NamesALargeFile(c.command), c.large) << line;
  }
}

}  // namespace
