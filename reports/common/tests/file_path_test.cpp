// Splitting paths of each form into their parts and putting chosen parts
// together again.
#include <gtest/gtest.h>

#include "reports/common/file_path.h"

namespace {

// Two tables drive TFilePath: one lists what IsUnc and the five part getters return for a path,
// the other what GetPart composes from a path and a set of part flags. Each row builds its own
// TFilePath, so no row depends on another, and a scoped trace names the row that failed.
struct SplitCase {
  const char* path;
  bool unc;
  const char* server;
  const char* drive;
  const char* folder;
  const char* base;
  const char* extension;
};

// The drive column holds the letter without its colon, but the share name for a UNC path. A folder
// keeps its leading separator except under a share, where it is plain "dir". A file directly in
// the root has an empty folder, so "C:\file.txt" and "C:file.txt" split into the same parts.
const SplitCase kSplits[] = {
    {"C:\\Program Files\\App\\Mod.dll", false, "", "C", "\\Program Files\\App", "Mod", ".dll"},
    {"\\\\server\\share\\dir\\file.txt", true, "server", "share", "dir", "file", ".txt"},
    {"/usr/lib/korvel/PointSummary.so", false, "", "", "/usr/lib/korvel", "PointSummary", ".so"},
    {"name", false, "", "", "", "name", ""},
    {"name.", false, "", "", "", "name.", ""},           // the last character is never the dot
    {"dir.d/file", false, "", "", "dir.d", "file", ""},  // a dot in a folder is no extension
    {"a/b/archive.tar.gz", false, "", "", "a/b", "archive.tar", ".gz"},
    {"C:file.txt", false, "", "C", "", "file", ".txt"},
    {"C:\\file.txt", false, "", "C", "", "file", ".txt"},
    {"/x.so", false, "", "", "", "x", ".so"},
    {"\\\\server", true, "server", "", "", "", ""},
    {"\\\\server\\share", true, "server", "share", "", "", ""},
    {"\\\\server\\share\\file.txt", true, "server", "share", "", "file", ".txt"},
    {"/opt/k\xC3\xB6rvel/M\xC3\xA4.so", false, "", "", "/opt/k\xC3\xB6rvel", "M\xC3\xA4", ".so"},
    {"", false, "", "", "", "", ""},
};

}  // namespace

TEST(FilePath, SplitsEachFormIntoItsParts) {
  for (const SplitCase& c : kSplits) {
    SCOPED_TRACE(c.path);
    const TFilePath p(c.path);
    EXPECT_EQ(p.IsUnc(), c.unc);
    EXPECT_EQ(p.Server(), c.server);
    EXPECT_EQ(p.Drive(), c.drive);
    EXPECT_EQ(p.Folder(), c.folder);
    EXPECT_EQ(p.BaseName(), c.base);
    EXPECT_EQ(p.Extension(), c.extension);
  }
}

TEST(FilePath, ComposesChosenPartsInPathOrder) {
  struct Case {
    const char* path;
    uint32_t flags;
    const char* expected;
  };
  // GetPart supplies the separators itself. A drive brings its backslash even when the folder is
  // left out, so drive plus base name gives "C:\Mod". The leading "\\" belongs to the server:
  // without that flag a share path starts at "share\file". "/x.so" must get its slash back
  // although Folder() is as empty for it as for "name", which gets none.
  const Case cases[] = {
      {"C:\\dir\\file.txt", TFilePath::kWhole, "C:\\dir\\file.txt"},
      {"\\\\server\\share\\dir\\file.txt", TFilePath::kWhole, "\\\\server\\share\\dir\\file.txt"},
      {"\\\\server\\share\\file.txt", TFilePath::kWhole, "\\\\server\\share\\file.txt"},
      {"/usr/lib/korvel/PointSummary.so", TFilePath::kWhole, "/usr/lib/korvel/PointSummary.so"},
      {"/x.so", TFilePath::kWhole, "/x.so"},
      {"C:\\file.txt", TFilePath::kWhole, "C:\\file.txt"},
      {"name", TFilePath::kWhole, "name"},
      {"/usr/lib/korvel/PointSummary.so", TFilePath::kBaseName, "PointSummary"},
      {"C:\\Program Files\\App\\Mod.dll", TFilePath::kBaseName, "Mod"},
      {"C:\\Program Files\\App\\Mod.dll", TFilePath::kBaseName | TFilePath::kExtension, "Mod.dll"},
      {"C:\\Program Files\\App\\Mod.dll", TFilePath::kDrive | TFilePath::kFolder, "C:\\Program Files\\App\\"},
      {"C:\\Program Files\\App\\Mod.dll", TFilePath::kDrive | TFilePath::kBaseName, "C:\\Mod"},
      {"/usr/lib/korvel/PointSummary.so", TFilePath::kFolder | TFilePath::kBaseName, "/usr/lib/korvel/PointSummary"},
      {"\\\\server\\share\\dir\\file.txt", TFilePath::kServer, "\\\\server\\"},
      {"\\\\server\\share\\dir\\file.txt", TFilePath::kServer | TFilePath::kDrive, "\\\\server\\share\\"},
      {"\\\\server\\share\\dir\\file.txt", TFilePath::kDrive | TFilePath::kBaseName, "share\\file"},
  };
  for (const Case& c : cases) {
    // Several rows share a path, so the flags are needed to tell them apart in a failure message.
    SCOPED_TRACE(std::string(c.path) + " / " + std::to_string(c.flags));
    EXPECT_EQ(TFilePath(c.path).GetPart(c.flags), c.expected);
  }
}
