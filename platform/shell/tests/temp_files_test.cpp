/*
 * Checks the temp folder functions in both forms: the Win32-style calls that fill a caller's
 * buffer and the kvshell ones that return strings. The folder set with SetTempFolder is shared by
 * the whole process, so the tests that set it also reset it. File names are checked as text, while
 * the folder test works on a real directory under /tmp.
 */
#include "platform/shell/temp_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

namespace {

TEST(TempPath, EndsWithSlashAndTellsTheSizeNeeded) {
  kvshell::SetTempFolder("/var/tmp/korvel");
  char buffer[MAX_PATH];
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), std::strlen("/var/tmp/korvel/"));
  EXPECT_STREQ(buffer, "/var/tmp/korvel/");
  // Success returns the 16 characters without the null; a buffer too small returns 17, the size to
  // allocate with the null, and stays untouched.
  char small[4] = "abc";
  EXPECT_EQ(GetTempPathA(sizeof small, small), std::strlen("/var/tmp/korvel/") + 1);
  EXPECT_STREQ(small, "abc");
  kvshell::SetTempFolder("");
}

TEST(TempPath, NamesCarryThreePrefixCharactersAndFourHexDigits) {
  char name[MAX_PATH];
  // A number other than 0 is used as given and returned, padded to four digits: 0x2A becomes 002A.
  // The fourth prefix letter is dropped.
  EXPECT_EQ(GetTempFileNameA("/srv/run", "SOLX", 0x2Au, name), 0x2Au);
  EXPECT_STREQ(name, "/srv/run/SOL002A.tmp");
  EXPECT_EQ(GetTempFileNameA("/srv/run/", "", 0xBEEFu, name), 0xBEEFu);
  EXPECT_STREQ(name, "/srv/run/BEEF.tmp");
  // With 0 the call has to pick a free name in the folder itself, so a missing folder makes it
  // fail.
  EXPECT_EQ(GetTempFileNameA("/no/such/folder/korvel", "x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// The Earth views make their "GE" folder in one step: no file is made and
// deleted in between, so no other process can take the name meanwhile.
TEST(TempFolders, AreMadeInOneStepForTheUserAloneUnderAnyLength) {
  // A writable array, since mkdtemp puts the chosen name over the six X characters.
  char pattern[] = "/tmp/kvshell-temp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path root = pattern;
  kvshell::SetTempFolder(root.string());
  EXPECT_EQ(kvshell::TempFolderPath(), root.string() + "/");
  const std::string first = kvshell::CreateTempDirectory(kvshell::TempFolderPath(), "GE");
  const std::string second = kvshell::CreateTempDirectory(kvshell::TempFolderPath(), "GE");
  // Reset before the first ASSERT below, which would leave the test early and keep the folder set
  // for later ones.
  kvshell::SetTempFolder("");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, root.string().size() + 3), root.string() + "/GE");
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  struct stat info {};
  ASSERT_EQ(stat(first.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  char fixed[MAX_PATH];
  // Two names of 150 characters, as a single one of 300 would pass the file system's usual limit
  // of 255 per name.
  const std::string long_folder = root.string() + "/" + std::string(150, 'x') + "/" + std::string(150, 'y');
  std::filesystem::create_directories(long_folder);
  EXPECT_EQ(CreateTempDirectoryA(long_folder.c_str(), "GE", fixed), 0u) << "the fixed buffer refuses";
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  const std::string made = kvshell::CreateTempDirectory(long_folder, "GE");
  EXPECT_TRUE(std::filesystem::is_directory(made)) << "the unlimited form does not";
  EXPECT_TRUE(kvshell::CreateTempDirectory(root.string() + "/missing", "GE").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::filesystem::remove_all(root);
}

}  // namespace
