#include "collaboration/users/users_store_lock.h"

#include <chrono>
#include <thread>

#include "platform/process/test_seams.h"

namespace {

// A holder reads and writes a few kB: polled often enough that a waiting
// session barely notices it.
constexpr std::chrono::milliseconds kPollEvery{10};

}  // namespace

std::string GetUsersStoreLockPath(const std::string& store_path) { return kv::xml::LockPathBeside(store_path); }

HRESULT TUsersStoreLock::Take(const std::string& store_path, std::string* why, const TWait& wait) {
  path_ = GetUsersStoreLockPath(store_path);
  std::chrono::steady_clock::time_point deadline;
  bool waiting = false;
  for (;;) {
    int error = 0;
    switch (lock_.TryTake(path_, why, &error)) {
      case kv::xml::TFileLock::Taken::kHeld:
        kv::process::HoldAtSeam(kv::process::kHoldUsersStoreLocked);
        return S_OK;
      case kv::xml::TFileLock::Taken::kFailed:
        return error != 0 ? HResultOfErrno(error) : STG_E_ACCESSDENIED;
      case kv::xml::TFileLock::Taken::kHeldByAnother:
        break;
    }
    if (!waiting) {
      waiting = true;
      if (wait.began) wait.began(path_);
      kv::process::HoldAtSeam(kv::process::kHoldUsersLockWait);
      // The wait is counted from here: a hold above is no part of it.
      deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *why = "another process has held it for " + std::to_string(kWaitSeconds) + " s";
      return STG_E_LOCKVIOLATION;
    }
    if (!wait.pause) {
      std::this_thread::sleep_for(kPollEvery);
    } else if (!wait.pause(static_cast<int>(kPollEvery.count()))) {
      *why = "the wait for it was given up";
      return E_ABORT;
    }
  }
}

void TUsersStoreLock::Release() { lock_.Release(); }
