#include "collaboration/messages/history_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char kLockedStoreExtension[] = ".yff";
constexpr char kLockFileExtension[] = ".lock";

}  // namespace

std::string GetHistoryLockPath(const std::string& history_path) {
  const size_t n = sizeof kLockedStoreExtension - 1;
  const bool store_named =
      history_path.size() > n && history_path.compare(history_path.size() - n, n, kLockedStoreExtension) == 0;
  return (store_named ? history_path.substr(0, history_path.size() - n) : history_path) + kLockFileExtension;
}

THistoryLock::Taken THistoryLock::Take(const std::string& history_path, std::string* why) {
  Release();
  path_ = GetHistoryLockPath(history_path);
  // Read-only is enough for flock, and opens a lock file another account
  // made; O_NONBLOCK, so that a FIFO under its name does not hold the start.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    *why = std::strerror(errno);
    return Taken::kFailed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *why = "it is no regular file";
    return Taken::kFailed;
  }
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Taken::kHeldByAnother;
    *why = std::strerror(error);
    return Taken::kFailed;
  }
  fd_ = fd;
  return Taken::kHeld;
}

void THistoryLock::Release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file lets the lock go.
  ::close(fd_);
  fd_ = -1;
}
