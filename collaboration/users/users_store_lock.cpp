#include "collaboration/users/users_store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr char kStoreExtension[] = ".yff";
constexpr char kLockExtension[] = ".lock";
// A holder reads and writes a few kB: polled often enough that a waiting
// session barely notices it.
constexpr std::chrono::milliseconds kPollEvery{10};

}  // namespace

std::string GetUsersStoreLockPath(const std::string& store_path) {
  const size_t n = sizeof kStoreExtension - 1;
  const bool store_named =
      store_path.size() > n && store_path.compare(store_path.size() - n, n, kStoreExtension) == 0;
  return (store_named ? store_path.substr(0, store_path.size() - n) : store_path) + kLockExtension;
}

HRESULT TUsersStoreLock::Take(const std::string& store_path, std::string* why) {
  Release();
  path_ = GetUsersStoreLockPath(store_path);
  // Read-only is enough for flock and opens a lock file another account
  // made; O_NONBLOCK, so that a FIFO under its name holds nobody.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno;
    *why = std::strerror(error);
    return HResultOfErrno(error);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *why = "it is no regular file";
    return STG_E_ACCESSDENIED;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      ::close(fd);
      *why = std::strerror(error);
      return HResultOfErrno(error);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      *why = "another process has held it for " + std::to_string(kWaitSeconds) + " s";
      return STG_E_LOCKVIOLATION;
    }
    std::this_thread::sleep_for(kPollEvery);
  }
  fd_ = fd;
  return S_OK;
}

void TUsersStoreLock::Release() {
  if (fd_ < 0) return;
  // Closing the descriptor lets the lock go.
  ::close(fd_);
  fd_ = -1;
}
