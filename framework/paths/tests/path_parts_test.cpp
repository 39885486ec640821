#include "framework/paths/path_parts.h"

#include <gtest/gtest.h>

#include "framework/paths/compact_path.h"
#include "platform/objcore/app_folders.h"

namespace {

TEST(PathParts, CutAtTheLaterOfEitherSeparator) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
    const char* title;
    const char* ext;
  };
  const Case cases[] = {
      {"", "", "", "", ""},
      {"a.txt", "", "a.txt", "a", ".txt"},
      {"C:\\data\\", "C:\\data\\", "", "", ""},
      {"C:/x/y.txt", "C:/x/", "y.txt", "y", ".txt"},
      {"/jobs\\north/site.kvp", "/jobs\\north/", "site.kvp", "site", ".kvp"},
      {"/jobs/north\\site.kvp", "/jobs/north\\", "site.kvp", "site", ".kvp"},
      {"archive.tar.gz", "", "archive.tar.gz", "archive.tar", ".gz"},
      {"C:\\data\\file", "C:\\data\\", "file", "file", ""},
      {"/a.b/file", "/a.b/", "file", "file", ""},
      {"/home/u/.profile", "/home/u/", ".profile", "", ".profile"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetDirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(GetFileNamePart(c.path), c.name) << c.path;
    EXPECT_EQ(GetFileTitlePart(c.path), c.title) << c.path;
    EXPECT_EQ(GetFileExtPart(c.path), c.ext) << c.path;
  }
}

TEST(PathParts, TrailingSeparatorIsAddedOnceAsSlash) {
  EXPECT_EQ(AddTrailingSeparator(""), "");
  EXPECT_EQ(AddTrailingSeparator("/tmp"), "/tmp/");
  EXPECT_EQ(AddTrailingSeparator("/tmp/"), "/tmp/");
  EXPECT_EQ(AddTrailingSeparator("C:\\data\\"), "C:\\data\\");
}

TEST(PathParts, UserPathsStartInTheUserFolder) {
  SetUserDir("/home/surveyor/korvel/");
  EXPECT_EQ(ExpandUserPath(".\\reports\\a.htm"), "/home/surveyor/korvel/reports\\a.htm");
  EXPECT_EQ(ExpandUserPath("./reports/a.htm"), "/home/surveyor/korvel/reports/a.htm");
  EXPECT_EQ(ExpandUserPath("../a.htm"), "../a.htm");
  EXPECT_EQ(ExpandUserPath("."), ".");
  SetUserDir("");
}

TEST(PathParts, FlattenPathJoinsFoldersWithAt) {
  EXPECT_EQ(FlattenPath("C:\\data\\job\\a.txt"), "C:@data@job@a.txt");
  EXPECT_EQ(FlattenPath("/srv//data/a.txt"), "srv@data@a.txt");
  EXPECT_EQ(FlattenPath("a.txt"), "a.txt");
}

TEST(CompactPath, KeepsFirstFolderAndAsManyTrailingPartsAsFit) {
  const YString path = "C:\\survey\\jobs\\north\\site.kvp";  // five components
  struct Case {
    size_t max;
    bool keep_name;
    const char* expected;
  };
  const Case cases[] = {
      {100, false, "C:\\survey\\jobs\\north\\site.kvp"},
      {29, false, "C:/.../jobs/north/site.kvp"},
      {26, false, "C:/.../north/site.kvp"},
      {17, false, "C:/.../site.kvp"},
      {15, false, "site.kvp"},
      {8, false, "site.kvp"},
      {7, false, ""},
      {7, true, "site.kvp"},
  };
  for (const Case& c : cases) {
    const YString compact = CompactPath(path, c.max, c.keep_name);
    EXPECT_EQ(compact, c.expected) << c.max;
    if (compact != "site.kvp") {
      EXPECT_LT(compact.size(), c.max);
    }
  }
  EXPECT_EQ(CompactPath("/a/bb", 4, false), "bb");
  EXPECT_EQ(CompactPath("/a/bb", 5, false), "a/bb");
  EXPECT_EQ(CompactPath("////", 2, false), "");
}

}  // namespace
