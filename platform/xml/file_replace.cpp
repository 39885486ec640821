#include "platform/xml/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/xml/xml_tree.h"

namespace kv::xml {
namespace {

// A symbolic link is replaced at the file it names, so the link survives.
std::string ResolvedTarget(const std::string& path) {
  struct stat link_info {};
  if (lstat(path.c_str(), &link_info) != 0 || !S_ISLNK(link_info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;  // a dangling link: replaced itself
  return resolved;
}

// O_EXCL with a fresh suffix: the file is ours even in a shared folder; the
// mode 0666 lets the process's umask decide, as for any new file.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(getpid()), counter++,
                  static_cast<unsigned long long>(ticks));
    temporary = target + suffix;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size) {
  const std::string target = ResolvedTarget(path);
  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) return E_ACCESSDENIED;
  if (exists && (existing.st_mode & 0222) == 0) return E_ACCESSDENIED;

  std::string temporary;
  const int fd = CreateTemporaryBeside(target, temporary);
  if (fd < 0) return ResultOfErrno(errno);
  bool ok = WriteAll(fd, data, size);
  int error = errno;
  if (ok && exists && fchmod(fd, existing.st_mode & 07777) != 0) ok = false, error = errno;
  if (ok && fsync(fd) != 0) ok = false, error = errno;
  if (close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    unlink(temporary.c_str());
    return ResultOfErrno(error);
  }
  return S_OK;
}

}  // namespace kv::xml
