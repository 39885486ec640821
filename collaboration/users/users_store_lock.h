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

#include <functional>
#include <string>

#include "platform/com/com.h"
#include "platform/xml/file_lock.h"

// The lock beside the store at `store_path`.
std::string GetUsersStoreLockPath(const std::string& store_path);

class TUsersStoreLock {
 public:
  // How long a read or a write waits for another session's read or write.
  static constexpr int kWaitSeconds = 30;

  // How a wait for the lock passes while another process holds it.
  struct TWait {
    // Called once, as soon as the lock is found held, with the lock's path:
    // whoever waits says so before the time passes.
    std::function<void(const std::string& lock_path)> began;
    // Lets about `ms` milliseconds pass (the caller's loop may run
    // meanwhile); false gives the wait up. Without it the thread sleeps.
    std::function<bool(int ms)> pause;
  };

  TUsersStoreLock() = default;
  TUsersStoreLock(const TUsersStoreLock&) = delete;
  TUsersStoreLock& operator=(const TUsersStoreLock&) = delete;
  ~TUsersStoreLock() = default;

  // Takes the lock of the store at `store_path`, waiting up to kWaitSeconds
  // while another process holds it, as `wait` says. S_OK, or why not with
  // `why` in words: the lock file cannot be made or opened (a folder that
  // is missing or not writable), is no regular file, or stayed held
  // (STG_E_LOCKVIOLATION), or the wait was given up (E_ABORT).
  HRESULT Take(const std::string& store_path, std::string* why, const TWait& wait = {});
  void Release();
  // The lock file last tried.
  const std::string& Path() const { return path_; }

 private:
  kv::xml::TFileLock lock_;
  std::string path_;
};
