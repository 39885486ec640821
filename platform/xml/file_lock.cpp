#include "platform/xml/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kv::xml {

namespace {

constexpr char kStoreExtension[] = ".yff";
constexpr char kLockExtension[] = ".lock";

}  // namespace

std::string LockPathBeside(const std::string& store_path) {
  const size_t n = sizeof kStoreExtension - 1;
  const bool store_named =
      store_path.size() > n && store_path.compare(store_path.size() - n, n, kStoreExtension) == 0;
  return (store_named ? store_path.substr(0, store_path.size() - n) : store_path) + kLockExtension;
}

TFileLock::Taken TFileLock::TryTake(const std::string& lock_path, std::string* why, int* error) {
  if (held_ || fd_ < 0 || path_ != lock_path) {
    Release();
    const auto failed = [&](int code, const char* words) {
      *why = words;
      if (error != nullptr) *error = code;
      return Taken::kFailed;
    };
    // Read-only is enough for flock and opens a lock file another account
    // made; O_NONBLOCK, so that a FIFO under its name holds nobody.
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
      const int code = errno;
      return failed(code, std::strerror(code));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return failed(0, "it is no regular file");
    }
    fd_ = fd;
    path_ = lock_path;
  }
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EWOULDBLOCK) return Taken::kHeldByAnother;
    Release();
    *why = std::strerror(code);
    if (error != nullptr) *error = code;
    return Taken::kFailed;
  }
  held_ = true;
  return Taken::kHeld;
}

void TFileLock::Release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file lets the lock go.
  ::close(fd_);
  fd_ = -1;
  held_ = false;
  path_.clear();
}

}  // namespace kv::xml
