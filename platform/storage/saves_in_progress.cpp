#include "platform/storage/saves_in_progress.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <new>
#include <vector>

#include "platform/shell/new_file.h"
#include "platform/storage/compound_file_on_disk.h"
#include "platform/xml/file_replace.h"

namespace kv::storage {
namespace {

// A save whose words a stop that cuts it short says.
struct CutShortWords {
  uint64_t id = 0;
  std::string target;  // as the save names it: its links followed
  std::string words;
  bool done = false;   // its file took its place
  bool said = false;   // the stop's end took its words
};

struct Saves {
  std::mutex mutex;
  std::vector<std::string> temps;
  std::vector<std::string> kept_temps;  // of the saves kept on stop
  bool abandoned = false;
  bool ended = false;  // the stop's grace is over: no save finishes any more
  uint64_t next_words = 1;
  std::vector<CutShortWords> words;
};

Saves& TheSaves() {
  // Outlives every static that may still save, and takes no memory from
  // the heap: a process whose memory ran out abandons its saves through it.
  alignas(Saves) static unsigned char storage[sizeof(Saves)];
  static Saves* saves = new (storage) Saves;
  return *saves;
}

void Erase(std::vector<std::string>& temps, const std::string& temp) {
  auto it = std::find(temps.begin(), temps.end(), temp);
  if (it != temps.end()) temps.erase(it);
}

}  // namespace

HRESULT BeginSave(const std::string& temp, bool kept_on_stop) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.ended) return E_ABORT;
  // A save kept on stop is not the stop's to remove, only its grace's end.
  if (kept_on_stop) {
    s.kept_temps.push_back(temp);
    return S_OK;
  }
  if (s.abandoned) return E_ABORT;
  s.temps.push_back(temp);
  return S_OK;
}

HRESULT FinishSave(const std::string& temp, const std::string& target, bool replace, bool kept_on_stop) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  if (s.ended || (s.abandoned && !kept_on_stop)) return E_ABORT;
  const int error = replace ? kv::xml::PutInPlace(temp, target) : kvshell::PublishWithoutReplacing(temp, target);
  Erase(s.temps, temp);
  Erase(s.kept_temps, temp);
  if (error != 0) {
    ::unlink(temp.c_str());
    return HResultFromErrno(error);
  }
  // Whatever a stop might have said of it no longer holds.
  for (CutShortWords& words : s.words)
    if (words.target == target) words.done = true;
  return S_OK;
}

void ForgetSave(const std::string& temp) {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  Erase(s.temps, temp);
  Erase(s.kept_temps, temp);
}

namespace {

void AbandonHeld(Saves& s) {
  s.abandoned = true;
  for (const std::string& temp : s.temps) ::unlink(temp.c_str());
  s.temps.clear();
}

}  // namespace

void AbandonSavesInProgress() {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  AbandonHeld(s);
}

bool AbandonSavesInProgressWithin(std::chrono::milliseconds wait) {
  Saves& s = TheSaves();
  const auto end = std::chrono::steady_clock::now() + wait;
  while (!s.mutex.try_lock()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    const timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  AbandonHeld(s);
  s.mutex.unlock();
  return true;
}

TWordsIfCutShort::TWordsIfCutShort(const std::string& target, std::string words) {
  CutShortWords entry;
  entry.target = kv::xml::FindReplacedFile(target).path;
  entry.words = std::move(words);
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  id_ = entry.id = s.next_words++;
  s.words.push_back(std::move(entry));
}

TWordsIfCutShort::~TWordsIfCutShort() { Forget(); }

bool TWordsIfCutShort::Forget() {
  if (id_ == 0) return true;
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  const auto it = std::find_if(s.words.begin(), s.words.end(), [&](const CutShortWords& w) { return w.id == id_; });
  id_ = 0;
  if (it == s.words.end()) return true;
  const bool said = it->said;
  s.words.erase(it);
  return !said;
}

std::vector<std::string> EndSavesAtStop() {
  Saves& s = TheSaves();
  std::lock_guard hold(s.mutex);
  AbandonHeld(s);
  for (const std::string& temp : s.kept_temps) ::unlink(temp.c_str());
  s.kept_temps.clear();
  s.ended = true;
  std::vector<std::string> said;
  for (CutShortWords& words : s.words) {
    if (words.done || words.said) continue;
    words.said = true;
    said.push_back(words.words);
  }
  return said;
}

}  // namespace kv::storage

namespace kv::storage {
namespace {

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


void RemoveTempsOfKilledSaves(const std::string& target) {
  const std::string folder = FolderOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir))
    if (kv::xml::IsTemporaryNameOf(entry->d_name, target)) found.push_back(folder + "/" + entry->d_name);
  ::closedir(dir);
  for (const std::string& path : found) RemoveIfUnlocked(path);
}

}  // namespace kv::storage
