// A lock file beside a store that several processes may read and write
// ("Remote_users.yff" -> "Remote_users.lock"): an exclusive flock on it
// says who may touch the store now. The lock file holds nothing and is never
// removed: a process that waited for it would otherwise lock a name nobody
// else looks at.
#pragma once

#include <string>

namespace kv::xml {

// The lock file beside the store at `store_path`: its ".yff" replaced by
// ".lock" (any other name gets ".lock" added).
std::string LockPathBeside(const std::string& store_path);

class TFileLock {
 public:
  enum class Taken { kHeld, kHeldByAnother, kFailed };

  TFileLock() = default;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;
  ~TFileLock() { Release(); }

  // Tries once, without waiting, to lock `lock_path` (made when it is not
  // there; one held already is let go first). kFailed, with `why` in words
  // and its errno in `error` (0 for a file that is no regular file), when
  // the lock file cannot be made or opened. After kHeldByAnother the lock
  // file stays open, so that trying the same path again only asks for the
  // lock.
  Taken TryTake(const std::string& lock_path, std::string* why, int* error = nullptr);
  // Lets the lock go and closes the lock file.
  void Release();
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  std::string path_;
};

}  // namespace kv::xml
