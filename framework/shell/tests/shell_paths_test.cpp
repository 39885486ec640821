#include "framework/shell/shell_paths.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "framework/shell/tests/shell_test_folder.h"
#include "platform/com/memory.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/shell_data.h"
#include "platform/shell/shell_link.h"
#include "platform/shell/known_folders.h"

namespace {

using ShellPaths = ShellTestFolder;
namespace fs = std::filesystem;

TEST_F(ShellPaths, ShortcutsResolveToTheirTargetOrGiveThePathBack) {
  Write("target.kvp");
  fs::create_symlink(Path("target.kvp"), Path("job.LNK"));
  fs::create_symlink(Path("gone.kvp"), Path("stale.lnk"));
  Write("plain.lnk");
  EXPECT_EQ(ResolveShortcut(Path("job.LNK"), true), Path("target.kvp"));
  EXPECT_EQ(ResolveShortcut(Path("stale.lnk"), true), Path("stale.lnk"));
  EXPECT_EQ(ResolveShortcut(Path("plain.lnk"), false), Path("plain.lnk"));
  EXPECT_EQ(ResolveShortcut(Path("target.kvp"), true), Path("target.kvp"));
  EXPECT_EQ(ResolveShortcut("", true), "");
}

TEST_F(ShellPaths, ShortcutsAreWrittenAsLinks) {
  Write("target.kvp");
  ComPtr<IShellLinkA> link;
  ASSERT_EQ(kvshell::CreateShellLink(IID_OF(IShellLinkA), link.AsVoidOut()), S_OK);
  link->SetPath(Path("target.kvp").c_str());
  const std::u16string name = Utf8ToUtf16(Path("a.lnk"));
  ASSERT_EQ(link.As<IPersistFile>()->Save(name.c_str(), 1), S_OK);
  EXPECT_EQ(fs::read_symlink(Path("a.lnk")), Path("target.kvp"));
  // A file of that name that is no link is never replaced.
  const std::u16string taken = Utf8ToUtf16(Path("target.kvp"));
  EXPECT_TRUE(FAILED(link.As<IPersistFile>()->Save(taken.c_str(), 1)));
}

TEST_F(ShellPaths, ShellPathsBecomeReadableFolderNames) {
  fs::create_directories(Path("jobs/north"));
  Write("jobs/north/site.kvp");
  const std::string computer = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  std::string expected = "\\Computer";
  for (const auto& part : fs::path(Path("jobs/north")).relative_path()) expected += "\\" + part.string();
  EXPECT_EQ(ResolveShellPath(computer + Path("jobs/north")), expected);
  // A file ends the walk without its name.
  EXPECT_EQ(ResolveShellPath(computer + Path("jobs/north/site.kvp")), expected);
  EXPECT_EQ(ResolveShellPath(Path("jobs")), Path("jobs"));
  EXPECT_EQ(ResolveShellPath(""), "");
  EXPECT_EQ(ResolveShellPath("::{00000000-0000-0000-0000-000000000001}\\x"),
            "::{00000000-0000-0000-0000-000000000001}\\x");
}

TEST_F(ShellPaths, SpecialFoldersComeFromTheXdgFolders) {
  const std::string old_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_config = old_config != nullptr ? old_config : "";
  setenv("HOME", root_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  fs::create_directories(Path("config"));
  std::ofstream(Path("config/user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                  "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  fs::create_directories(Path("Dokumente"));
  char buffer[MAX_PATH] = {};
  EXPECT_EQ(GetSpecialFolderPath(nullptr, buffer, CSIDL_PERSONAL), S_OK);
  EXPECT_STREQ(buffer, Path("Dokumente").c_str());
  EXPECT_TRUE(FAILED(GetSpecialFolderPath(nullptr, buffer, CSIDL_DESKTOPDIRECTORY)));  // not made yet
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buffer, CSIDL_DESKTOPDIRECTORY, 1));
  EXPECT_STREQ(buffer, Path("Desktop").c_str());
  EXPECT_EQ(GetSpecialFolderPath(nullptr, buffer, CSIDL_DESKTOPDIRECTORY), S_OK);
  EXPECT_EQ(GetSpecialFolderPath(nullptr, nullptr, CSIDL_PERSONAL), E_POINTER);
  EXPECT_EQ(GetSpecialFolderPath(nullptr, buffer, 0x7777), E_INVALIDARG);
  setenv("HOME", old_home.c_str(), 1);
  if (old_config != nullptr) setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ShellPaths, FolderTestsAndCreationGoThroughTheNamespace) {
  Write("file");
  EXPECT_FALSE(ShellFolderExists(Path("file")));
  EXPECT_TRUE(ShellFolderExists(root_));
  ASSERT_TRUE(CreateShellDirectoryTree((root_ + "\\a/b").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("a/b")));
  EXPECT_FALSE(CreateShellDirectoryTree(Path("file/below").c_str()));
  EXPECT_FALSE(CreateShellDirectoryTree(nullptr));
}

TEST_F(ShellPaths, DataObjectsOfFilesAndDropSourcesOfFolders) {
  Write("a.txt");
  ComPtr<IDataObject> data;
  EXPECT_EQ(GetPathDataObject(Path("a.txt"), &data), S_OK);
  EXPECT_TRUE(data);
  EXPECT_TRUE(CanGetDataObject(Path("a.txt")));
  EXPECT_FALSE(CanGetDataObject(Path("none.txt")));
  EXPECT_TRUE(CanGetFolderDropSource(Path("a.txt")));  // its folder
  EXPECT_FALSE(CanGetFolderDropSource("relative.txt"));
}

}  // namespace
