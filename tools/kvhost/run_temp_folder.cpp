#include "tools/kvhost/run_temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/shell/temp_files.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/stop_signals.h"

namespace kvhost {

namespace {

constexpr std::string_view kPrefix = "kvhost-";
// mkdtemp's six letters after the prefix.
constexpr size_t kUniqueLetters = 6;

// A name mkdtemp gave after kvhost's prefix: "kvhost-" and six letters or
// digits. Nothing else is ever taken for a run's folder.
bool IsRunFolderName(std::string_view name) {
  if (name.size() != kPrefix.size() + kUniqueLetters || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (const char c : name.substr(kPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The lock of the run in `folder` (`folder_fd`, opened on it), taken when
// nobody holds it: the fd holding it, else -1. A folder without its lock
// file is never free: its run is making it, or it was made by a kvhost
// that took no lock.
int TakeFreeLock(int folder_fd) {
  const int fd = ::openat(folder_fd, RunTempFolder::kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void RunTempFolder::RemoveFoldersOfDeadRuns(const std::string& system) {
  DIR* dir = ::opendir(system.c_str());
  if (dir == nullptr) return;
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsRunFolderName(name)) continue;
    // The folder itself, no link to one, and the user's own: another
    // user's runs are never looked into.
    const int folder_fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder_fd < 0) continue;
    struct stat st;
    const bool own = ::fstat(folder_fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user;
    const int lock = own ? TakeFreeLock(folder_fd) : -1;
    ::close(folder_fd);
    if (lock < 0) continue;
    // Held while the folder goes, so that a run starting meanwhile finds
    // the lock taken and leaves the folder to this one.
    std::error_code ec;
    std::filesystem::remove_all(system + name, ec);
    ::close(lock);
  }
  ::closedir(dir);
}

HRESULT RunTempFolder::Make(std::ostream& err) {
  const std::string system = kvshell::TempFolderPath();
  RemoveFoldersOfDeadRuns(system);
  std::string pattern = system + std::string(kPrefix) + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    const HRESULT hr = HResultOfErrno(errno);
    ReportFailure(err, system, "cannot make kvhost's temporary folder", hr);
    return hr;
  }
  path_ = pattern;
  // The lock is taken under another name and then given its own, so that
  // a run looking at this folder finds either no lock file (and keeps the
  // folder) or one that is held. The kernel lets the lock go when the
  // process ends, however it ends.
  const std::string making = path_ + "/" + kLockName + ".new";
  lock_fd_ = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
      ::rename(making.c_str(), (path_ + "/" + kLockName).c_str()) != 0) {
    const HRESULT hr = HResultOfErrno(errno);
    ReportFailure(err, path_, "cannot lock kvhost's temporary folder", hr);
    Remove();
    return hr;
  }
  kvshell::SetTempFolder(path_);
  RemoveFolderOnStop(path_);
  return S_OK;
}

void RunTempFolder::Remove() {
  if (path_.empty()) return;
  kvshell::SetTempFolder("");
  ForgetFolderOnStop(path_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  path_.clear();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace kvhost
