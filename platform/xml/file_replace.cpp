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
#include <cstring>

#include "platform/com/temp_names.h"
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
// mode 0666 lets the process's umask decide, as for any new file. The
// target's name is clipped to leave room for the suffix.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(getpid()), counter++,
                  static_cast<unsigned long long>(ticks));
    temporary = folder + kv::NameForTemporary(name, std::strlen(suffix)) + suffix;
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

TFileReplacement::~TFileReplacement() { Abandon(); }

void TFileReplacement::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(temporary_.c_str());
  fd_ = -1;
}

HRESULT TFileReplacement::Open(const std::string& path) {
  Abandon();
  error_ = 0;
  target_ = ResolvedTarget(path);
  struct stat existing {};
  exists_ = stat(target_.c_str(), &existing) == 0;
  if (exists_ && S_ISDIR(existing.st_mode)) return E_ACCESSDENIED;
  if (exists_ && (existing.st_mode & 0222) == 0) return E_ACCESSDENIED;
  mode_ = existing.st_mode & 07777;
  fd_ = CreateTemporaryBeside(target_, temporary_);
  return fd_ < 0 ? ResultOfErrno(errno) : S_OK;
}

bool TFileReplacement::Write(const char* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  if (WriteAll(fd_, data, size)) return true;
  error_ = errno;
  return false;
}

HRESULT TFileReplacement::WriteResult() const { return error_ == 0 ? S_OK : ResultOfErrno(error_); }

HRESULT TFileReplacement::Commit() {
  if (fd_ < 0) return E_UNEXPECTED;
  bool ok = error_ == 0;
  int error = error_;
  if (ok && exists_ && fchmod(fd_, mode_) != 0) ok = false, error = errno;
  if (ok && fsync(fd_) != 0) ok = false, error = errno;
  if (close(fd_) != 0 && ok) ok = false, error = errno;
  fd_ = -1;
  if (ok && rename(temporary_.c_str(), target_.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    unlink(temporary_.c_str());
    return ResultOfErrno(error);
  }
  return S_OK;
}

HRESULT ReplaceFileContents(const std::string& path, const char* data, size_t size) {
  TFileReplacement replacement;
  const HRESULT hr = replacement.Open(path);
  if (FAILED(hr)) return hr;
  replacement.Write(data, size);
  return replacement.Commit();
}

}  // namespace kv::xml
