#include "platform/shell/temp_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TempPath, EndsWithSlashAndTellsTheSizeNeeded) {
  kvshell::SetTempFolder("/var/tmp/korvel");
  char buffer[MAX_PATH];
  EXPECT_EQ(GetTempPathA(MAX_PATH, buffer), std::strlen("/var/tmp/korvel/"));
  EXPECT_STREQ(buffer, "/var/tmp/korvel/");
  char small[4] = "abc";
  EXPECT_EQ(GetTempPathA(sizeof small, small), std::strlen("/var/tmp/korvel/") + 1);
  EXPECT_STREQ(small, "abc");
  kvshell::SetTempFolder("");
}

TEST(TempPath, NamesCarryThreePrefixCharactersAndFourHexDigits) {
  char name[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA("/srv/run", "SOLX", 0x2Au, name), 0x2Au);
  EXPECT_STREQ(name, "/srv/run/SOL002A.tmp");
  EXPECT_EQ(GetTempFileNameA("/srv/run/", "", 0xBEEFu, name), 0xBEEFu);
  EXPECT_STREQ(name, "/srv/run/BEEF.tmp");
  EXPECT_EQ(GetTempFileNameA("/no/such/folder/korvel", "x", 0, name), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
