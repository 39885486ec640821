#include "collaboration/messages/history_lock.h"

#include "platform/xml/file_lock.h"

std::string GetHistoryLockPath(const std::string& history_path) { return kv::xml::LockPathBeside(history_path); }

THistoryLock::Taken THistoryLock::Take(const std::string& history_path, std::string* why) {
  path_ = GetHistoryLockPath(history_path);
  switch (lock_.TryTake(path_, why)) {
    case kv::xml::TFileLock::Taken::kHeld:
      return Taken::kHeld;
    case kv::xml::TFileLock::Taken::kHeldByAnother:
      // A server that finds the history held never tries again until its
      // next start: it keeps nothing open of it.
      lock_.Release();
      return Taken::kHeldByAnother;
    case kv::xml::TFileLock::Taken::kFailed:
      break;
  }
  return Taken::kFailed;
}

void THistoryLock::Release() { lock_.Release(); }
