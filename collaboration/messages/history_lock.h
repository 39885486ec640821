// One server to a history: a server holds an exclusive lock (flock) on
// "history.lock" beside "history.yff" from before its start reads the
// history until its stop has folded the journal into the store. A second
// server on the same history (two jobs served under one account) finds it
// held, and reads and writes nothing of the history. The lock file itself
// holds nothing and is never removed: a server that waited for it would
// otherwise lock a name nobody else looks at.
#pragma once

#include <string>

#include "platform/xml/file_lock.h"

// The lock beside the store at `history_path` ("history.yff" -> "history.lock").
std::string GetHistoryLockPath(const std::string& history_path);

class THistoryLock {
 public:
  enum class Taken { kHeld, kHeldByAnother, kFailed };

  THistoryLock() = default;
  THistoryLock(const THistoryLock&) = delete;
  THistoryLock& operator=(const THistoryLock&) = delete;
  ~THistoryLock() = default;

  // Takes the lock of the history at `history_path` without waiting (one
  // held already is let go first). kFailed, with `why` in words, when the
  // lock file cannot be made or opened, or is no regular file.
  Taken Take(const std::string& history_path, std::string* why);
  void Release();
  bool Held() const { return lock_.Held(); }
  // The lock file last tried.
  const std::string& Path() const { return path_; }

 private:
  kv::xml::TFileLock lock_;
  std::string path_;
};
