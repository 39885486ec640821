#include "platform/shell/new_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/shell/new_file_calls.h"
#include "platform/testing/refusing_file_system.h"
#include "platform/testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using kvtesting::RefuseLink;
using kvtesting::RefuseRename;

// Another program takes the name just as the file is published.
int TakeNameThenRefuseRename(const char*, const char* to) {
  std::ofstream(to) << "theirs";
  return RefuseRename(nullptr, nullptr);
}

size_t EntryCount(const std::string& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(NewFile, AppearsWholeUnderItsNameWithTheUmasksModeWhateverTheFileSystemRefuses) {
  const kvshell::NewFileCalls system = kvshell::SystemNewFileCalls();
  const struct {
    const char* what;
    kvshell::NewFileCalls calls;
  } cases[] = {{"renamed without replacing", system},
               {"no such renaming: linked", {&RefuseRename, system.link}},
               {"no links either: copied", {&RefuseRename, &RefuseLink}}};
  const mode_t before = ::umask(027);
  for (const auto& c : cases) {
    TempFolder folder;
    kvtesting::FileSystemCallsInUse in_use(c.calls);
    const std::string target = folder.File("out.xml");
    kvshell::TNewFile file;
    ASSERT_EQ(file.Create(target), 0) << c.what;
    ASSERT_EQ(file.Write("<a/>", 4), 0) << c.what;
    EXPECT_FALSE(fs::exists(target)) << c.what << ": not before it is whole";
    ASSERT_EQ(file.Publish(), 0) << c.what;
    EXPECT_EQ(ReadBytes(target), "<a/>") << c.what;
    EXPECT_EQ(EntryCount(folder.Path()), 1u) << c.what << ": no temporary file stays";
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;
  }
  ::umask(before);
}

TEST(NewFile, ANameTakenBeforeOrMeanwhileIsNeverReplaced) {
  TempFolder folder;
  const std::string target = folder.Write("taken.xml", "mine");
  kvshell::TNewFile file;
  EXPECT_EQ(file.Create(target), EEXIST);
  EXPECT_EQ(ReadBytes(target), "mine");

  const kvshell::NewFileCalls system = kvshell::SystemNewFileCalls();
  const kvshell::NewFileCalls late_calls[] = {system, {&TakeNameThenRefuseRename, system.link},
                                              {&TakeNameThenRefuseRename, &RefuseLink}};
  int n = 0;
  for (const kvshell::NewFileCalls& calls : late_calls) {
    const std::string late = folder.File("late" + std::to_string(++n) + ".xml");
    kvtesting::FileSystemCallsInUse in_use(calls);
    ASSERT_EQ(file.Create(late), 0);
    ASSERT_EQ(file.Write("dump", 4), 0);
    if (calls.rename_no_replace == system.rename_no_replace) std::ofstream(late) << "theirs";
    EXPECT_EQ(file.Publish(), EEXIST) << n;
    EXPECT_EQ(ReadBytes(late), "theirs") << n;
  }
  EXPECT_EQ(EntryCount(folder.Path()), 4u) << "the temporary files are gone";
}

TEST(NewFile, ADiscardedOrUnwritableFileLeavesNothing) {
  TempFolder folder;
  kvshell::TNewFile file;
  EXPECT_EQ(file.Create(folder.File("missing/out.xml")), ENOENT);
  EXPECT_EQ(file.Create(folder.File("")), EINVAL);
  ASSERT_EQ(file.Create(folder.File("out.xml")), 0);
  ASSERT_EQ(file.Write("part", 4), 0);
  file.Discard();
  EXPECT_EQ(file.Publish(), EBADF);
  EXPECT_EQ(EntryCount(folder.Path()), 0u);
}

}  // namespace
