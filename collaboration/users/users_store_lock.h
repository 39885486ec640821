// Two jobs served under one account (one user folder) share the users
// store, each session holding its own copy of the users in memory. So that
// one session's write never lands between another's read and write, every
// read and every write of the store happens under an exclusive lock (flock)
// of "Remote_users.lock" beside the store ("Remote_users.yff" ->
// "Remote_users.lock"), and a write reads the store again first. The lock
// is held for one read, or one read and one write, never longer; the lock
// file itself holds nothing and is never removed (a session that waited
// for it would otherwise lock a name nobody else looks at).
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/xml/file_lock.h"

// The lock beside the store at `store_path`.
std::string GetUsersStoreLockPath(const std::string& store_path);

class TUsersStoreLock {
 public:
  // How long a write waits for another session's read or write.
  static constexpr int kWaitSeconds = 30;

  TUsersStoreLock() = default;
  TUsersStoreLock(const TUsersStoreLock&) = delete;
  TUsersStoreLock& operator=(const TUsersStoreLock&) = delete;
  ~TUsersStoreLock() = default;

  // Takes the lock of the store at `store_path`, waiting up to kWaitSeconds
  // while another process holds it. S_OK, or why not with `why` in words:
  // the lock file cannot be made or opened (a folder that is missing or
  // not writable), is no regular file, or stayed held.
  HRESULT Take(const std::string& store_path, std::string* why);
  void Release();
  // The lock file last tried.
  const std::string& Path() const { return path_; }

 private:
  kv::xml::TFileLock lock_;
  std::string path_;
};
