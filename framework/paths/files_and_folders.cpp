#include "framework/paths/files_and_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/paths/path_parts.h"
#include "framework/paths/text_match.h"
#include "framework/tokens/str_token_list.h"
#include "platform/shell/file_operation.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/temp_files.h"
#include "platform/ui/help_windows.h"

namespace {

bool HasWildcard(const YString& name) { return name.find_first_of("*?") != YString::npos; }

bool AnyEntryMatches(const YString& folder, const YString& pattern) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const YString name = entry->d_name;
    if (name == "." || name == "..") continue;
    found = pattern == "*.*" || WildcardMatch(name, pattern);
  }
  closedir(dir);
  return found;
}

// A list of one path for the shell's file operation.
YString OnePathList(const YString& path) { return path + '\0'; }

}  // namespace

bool FileExists(const YString& path, bool open_test) {
  if (path.empty()) return false;
  if (open_test) {
    // Non-blocking, so that a pipe of that name does not stall the test.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    const bool file = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return file;
  }
  const YString name = GetFileNamePart(path);
  if (HasWildcard(name)) return AnyEntryMatches(GetDirectoryPart(path), name);
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool PathExists(const YString& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool CreateDirectoryTree(const char* path) {
  if (path == nullptr) return false;
  const CPathTokenList levels(path);
  if (levels.IsEmpty()) return false;
  YString folder = IsPathSeparator(path[0]) ? "/" : "";
  for (size_t i = 0; i < levels.GetCount(); ++i) {
    folder += (i == 0 ? "" : "/") + levels.GetAt(i);
    if (PathExists(folder)) continue;
    if (mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && PathExists(folder))) return false;
  }
  return true;
}

uint32_t CreateTempFolder(YString& path) {
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  if (length == 0 || length >= MAX_PATH) return length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
  char made[MAX_PATH];
  if (CreateTempDirectoryA(folder, "", made) == 0) return GetLastError();
  path = AddTrailingSeparator(made);
  return 0;
}

YString MakeUniqueFileName(const YString& name, const YString& folder) {
  const YString base = AddTrailingSeparator(folder) + name;
  // Any entry takes the name, also one that cannot be opened (no read
  // permission, a dangling link): the caller will write there.
  struct stat info {};
  if (lstat(base.c_str(), &info) != 0) return base;
  for (uint64_t n = 2;; ++n) {
    const YString candidate = base + " (" + std::to_string(n) + ")";
    if (lstat(candidate.c_str(), &info) != 0) return candidate;
  }
}

int MoveFolderContents(const YString& source, const YString& target) {
  // An empty folder name would make "*.*" the current folder.
  if (source.empty() || target.empty()) return static_cast<int>(ERROR_INVALID_PARAMETER);
  const YString from = OnePathList(AddTrailingSeparator(source) + "*.*");
  const YString to = OnePathList(AddTrailingSeparator(target));
  SHFILEOPSTRUCTA operation;
  operation.hwnd = kvhelp::GetMainWindow();
  operation.wFunc = FO_MOVE;
  operation.pFrom = from.c_str();
  operation.pTo = to.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return SHFileOperationA(&operation);
}

uint32_t DeleteFolder(const YString& path) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const YString from = OnePathList(AddTrailingSeparator(path) + "*.*");
  SHFILEOPSTRUCTA operation;
  operation.hwnd = kvhelp::GetMainWindow();
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  if (const int result = SHFileOperationA(&operation); result != 0) {
    const DWORD error = GetLastError();
    return error != 0 ? error : static_cast<uint32_t>(result);
  }
  if (rmdir(path.c_str()) == 0) return 0;
  return kvshell::SetLastErrorFromErrno(errno);
}

uint32_t OpenWithShell(const YString& file) {
  ShellExecuteA(kvhelp::GetMainWindow(), "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return GetLastError();
}
