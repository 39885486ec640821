#include "platform/shell/file_operation.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// A directory descriptor that closes itself.
class Dir {
 public:
  explicit Dir(int fd) : fd_(fd) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int OpenSubdir(int parent, const std::string& name) {
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names in a directory, read before anything in it changes.
int ListNames(int dir_fd, std::vector<std::string>* names) {
  const int copy = dup(dir_fd);
  if (copy < 0) return errno;
  DIR* dir = fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    close(copy);
    return error;
  }
  rewinddir(dir);
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  const int error = errno;
  closedir(dir);
  return error;
}

bool IsRealDirectory(int dir_fd, const std::string& name, bool* exists) {
  struct stat info {};
  *exists = fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  return *exists && S_ISDIR(info.st_mode);
}

int DeleteAt(int dir_fd, const std::string& name) {
  bool exists = false;
  if (IsRealDirectory(dir_fd, name, &exists)) {
    Dir sub(OpenSubdir(dir_fd, name));
    if (!sub.ok()) return errno;
    std::vector<std::string> names;
    if (int error = ListNames(sub.fd(), &names)) return error;
    for (const std::string& child : names)
      if (int error = DeleteAt(sub.fd(), child)) return error;
    return unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
  }
  if (!exists) return errno;
  return unlinkat(dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

int CopyFileAt(int from_dir, int to_dir, const std::string& name, mode_t mode) {
  const int in = openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[65536];
  while (error == 0) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno != EINTR) error = errno;
      if (put > 0) done += put;
    }
  }
  close(in);
  if (close(out) != 0 && error == 0) error = errno;
  return error;
}

// Moving across file systems: a copy that keeps links as links, then the
// source is deleted.
int CopyAt(int from_dir, int to_dir, const std::string& name) {
  struct stat info {};
  if (fstatat(from_dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
    const ssize_t n = readlinkat(from_dir, name.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    target.resize(static_cast<size_t>(n));
    return symlinkat(target.c_str(), to_dir, name.c_str()) == 0 ? 0 : errno;
  }
  if (S_ISDIR(info.st_mode)) {
    if (mkdirat(to_dir, name.c_str(), info.st_mode & 07777) != 0 && errno != EEXIST) return errno;
    Dir from(OpenSubdir(from_dir, name));
    Dir to(OpenSubdir(to_dir, name));
    if (!from.ok() || !to.ok()) return errno;
    std::vector<std::string> names;
    if (int error = ListNames(from.fd(), &names)) return error;
    for (const std::string& child : names)
      if (int error = CopyAt(from.fd(), to.fd(), child)) return error;
    return 0;
  }
  if (S_ISREG(info.st_mode)) return CopyFileAt(from_dir, to_dir, name, info.st_mode);
  return EINVAL;  // devices, pipes and sockets are not carried over
}

int MoveAt(int from_dir, int to_dir, const std::string& name) {
  bool source_exists = false;
  bool target_exists = false;
  const bool source_is_dir = IsRealDirectory(from_dir, name, &source_exists);
  const bool target_is_dir = IsRealDirectory(to_dir, name, &target_exists);
  if (!source_exists) return ENOENT;
  if (source_is_dir && target_is_dir) {
    Dir from(OpenSubdir(from_dir, name));
    Dir to(OpenSubdir(to_dir, name));
    if (!from.ok() || !to.ok()) return errno;
    std::vector<std::string> names;
    if (int error = ListNames(from.fd(), &names)) return error;
    for (const std::string& child : names)
      if (int error = MoveAt(from.fd(), to.fd(), child)) return error;
    return unlinkat(from_dir, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
  }
  if (target_is_dir) return EISDIR;
  if (renameat(from_dir, name.c_str(), to_dir, name.c_str()) == 0) return 0;
  if (errno != EXDEV) return errno;
  if (int error = CopyAt(from_dir, to_dir, name)) return error;
  return DeleteAt(from_dir, name);
}

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

int MakeFolders(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0)
    if (int error = MakeFolders(path.substr(0, cut))) return error;
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

bool IsPattern(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

bool MatchesPattern(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_NOESCAPE) == 0;
}

int RunOne(UINT function, const std::string& source, int target_fd) {
  const size_t cut = LastSeparator(source);
  const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : source.substr(0, cut);
  const std::string pattern = cut == std::string::npos ? source : source.substr(cut + 1);
  if (pattern.empty()) return EINVAL;
  // A folder named by a link is refused: its contents live elsewhere.
  Dir dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return errno == ENOENT ? ENOTDIR : errno;
  std::vector<std::string> names;
  if (IsPattern(pattern)) {
    if (int error = ListNames(dir.fd(), &names)) return error;
    std::erase_if(names, [&](const std::string& n) { return !MatchesPattern(pattern, n); });
  } else {
    names.push_back(pattern);
  }
  for (const std::string& name : names) {
    const int error = function == FO_MOVE ? MoveAt(dir.fd(), target_fd, name) : DeleteAt(dir.fd(), name);
    if (error) return error;
  }
  return 0;
}

std::vector<std::string> ReadList(const char* list) {
  std::vector<std::string> items;
  if (list == nullptr) return items;
  for (const char* p = list; *p != 0; p += items.back().size() + 1) items.emplace_back(p);
  return items;
}

int Run(const SHFILEOPSTRUCTA& op) {
  if (op.wFunc != FO_MOVE && op.wFunc != FO_DELETE) return EINVAL;
  const std::vector<std::string> sources = ReadList(op.pFrom);
  if (sources.empty()) return EINVAL;
  if (op.wFunc == FO_MOVE) {
    const std::vector<std::string> targets = ReadList(op.pTo);
    if (targets.size() != 1) return EINVAL;
    const std::string folder = WithoutTrailingSeparators(targets[0]);
    if (int error = MakeFolders(folder)) return error;
    Dir opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.ok()) return errno;
    for (const std::string& source : sources)
      if (int error = RunOne(op.wFunc, source, opened.fd())) return error;
    return 0;
  }
  for (const std::string& source : sources)
    if (int error = RunOne(op.wFunc, source, -1)) return error;
  return 0;
}

}  // namespace

int SHFileOperationA(SHFILEOPSTRUCTA* operation) {
  if (operation == nullptr) return static_cast<int>(kvshell::SetLastErrorFromErrno(EINVAL));
  operation->fAnyOperationsAborted = 0;
  return static_cast<int>(kvshell::SetLastErrorFromErrno(Run(*operation)));
}
