#include "platform/storage/saves_in_progress.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/com/temp_names.h"
#include "platform/shell/new_file.h"
#include "platform/storage/compound_file_on_disk.h"

namespace kv::storage {
namespace {

struct Saves {
  std::mutex mutex;
  std::vector<std::string> temps;
  bool abandoned = false;
};

Saves& TheSaves() {
  static Saves* saves = new Saves;  // outlives every static that may still save
  return *saves;
}

void Erase(std::vector<std::string>& temps, const std::string& temp) {
  auto it = std::find(temps.begin(), temps.end(), temp);
  if (it != temps.end()) temps.erase(it);
}

}  // namespace

HRESULT BeginSave(const std::string& temp) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.abandoned) return E_ABORT;
  s.temps.push_back(temp);
  return S_OK;
}

HRESULT FinishSave(const std::string& temp, const std::string& target, bool replace) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.abandoned) return E_ABORT;
  const int error = replace ? (::rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                            : kvshell::PublishWithoutReplacing(temp, target);
  Erase(s.temps, temp);
  if (error != 0) {
    ::unlink(temp.c_str());
    return HResultFromErrno(error);
  }
  return S_OK;
}

void ForgetSave(const std::string& temp) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  Erase(s.temps, temp);
}

void AbandonSavesInProgress() {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  s.abandoned = true;
  for (const std::string& temp : s.temps) ::unlink(temp.c_str());
  s.temps.clear();
}

}  // namespace kv::storage

namespace kv::storage {
namespace {

constexpr char kTempSuffix[] = "XXXXXX";
constexpr size_t kTempSuffixLength = sizeof kTempSuffix - 1;

// The part of the target's name its temporary files carry: ".", it, "."
// and the six letters take no more than a file name may.
std::string BaseNameOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return kv::NameForTemporary(slash == std::string::npos ? path : path.substr(slash + 1), kTempSuffixLength + 2);
}

// mkstemp fills the pattern's last six characters with letters and digits.
bool IsTempOf(const std::string& entry, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (entry.size() != prefix.size() + kTempSuffixLength || entry.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes `path` when it is a plain file whose lock nobody holds; the lock
// is held across the removal, and the name checked to be still that file.
void RemoveIfUnlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat by_fd, by_name;
  if (::fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::lstat(path.c_str(), &by_name) == 0 && by_name.st_dev == by_fd.st_dev && by_name.st_ino == by_fd.st_ino)
    ::unlink(path.c_str());
  ::close(fd);
}

}  // namespace

std::string TempNameFor(const std::string& target) {
  return FolderOf(target) + "/." + BaseNameOf(target) + "." + kTempSuffix;
}

void RemoveTempsOfKilledSaves(const std::string& target) {
  const std::string folder = FolderOf(target), base = BaseNameOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir))
    if (IsTempOf(entry->d_name, base)) found.push_back(folder + "/" + entry->d_name);
  ::closedir(dir);
  for (const std::string& path : found) RemoveIfUnlocked(path);
}

}  // namespace kv::storage
