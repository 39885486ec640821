/*
 * Moves files between folders by trying a rename that refuses a taken name, then the next number,
 * until one is free. The attempt itself finds out whether a name is taken, so a file that another
 * process creates meanwhile is not overwritten. Whole-folder moves list the plain files first and
 * move them singly, so one failure does not hold back the rest.
 */
#include "collaboration/server/folder_moves.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/paths/files_and_folders.h"

namespace {

// "a.xml" -> "a (N).xml"; names without an extension get the suffix at the end.
std::string NumberedName(const std::string& name, int n) {
  const size_t dot = name.find_last_of('.');
  const std::string suffix = " (" + std::to_string(n) + ")";
  // Only the last dot splits the name: "a.b.xml" becomes "a.b (2).xml", while ".xml" counts as
  // having no extension and becomes ".xml (2)".
  if (dot == std::string::npos || dot == 0) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

// rename(2) that fails with EEXIST instead of replacing.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link fails on a taken name too.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // The file has two names at this point. If the old one cannot go, the new one is taken back, and
  // errno is saved first because that call may change it.
  if (unlink(from.c_str()) != 0) {
    const int error = errno;
    unlink(to.c_str());
    return error;
  }
  return 0;
}

}  // namespace

std::vector<std::string> PlainFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat info {};
    if (lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; this one compares bytes, so "a10.xml" comes before "a2.xml".
  std::sort(names.begin(), names.end());
  return names;
}

std::string MoveWithoutReplacing(const std::string& folder, const std::string& name, const std::string& target,
                                 int* error) {
  if (!PathExists(target) && !CreateDirectoryTree(target)) {
    if (error != nullptr) *error = errno;
    return {};
  }
  const std::string from = folder + "/" + name;
  int last = 0;
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = n == 1 ? name : NumberedName(name, n);
    last = RenameNoReplace(from, target + "/" + candidate);
    if (last == 0) return candidate;
    // Another number helps only against a taken name; any other error would meet every candidate
    // alike.
    if (last != EEXIST) break;
  }
  if (error != nullptr) *error = last;
  return {};
}

int MoveAllWithoutReplacing(const std::string& source, const std::string& target) {
  int failed = 0;
  for (const std::string& name : PlainFilesIn(source))
    if (MoveWithoutReplacing(source, name, target).empty()) ++failed;
  return failed;
}

bool RemoveEmptyFolder(const std::string& folder) { return rmdir(folder.c_str()) == 0 || errno == ENOENT; }
