#include "collaboration/users/users_store_lock.h"

#include <chrono>
#include <thread>

#include "platform/process/test_seams.h"

namespace {

// A holder reads and writes a few kB: polled often enough that a waiting
// session barely notices it.
constexpr std::chrono::milliseconds kPollEvery{10};

// Test seams, which nothing sets but tests, each naming a FIFO that a read
// or write of the store holds at while it is there (so that a test makes
// it only for the moment it means), until a writer has opened it and
// closed it again:
// - KV_TEST_HOLD_USERS_STORE_LOCKED: right after it took the store's lock
//   (a test stops the holder there, as a session stopped with SIGSTOP in
//   the middle of its write);
// - KV_TEST_HOLD_USERS_LOCK_WAIT: once it found the lock held by another
//   process and said so, before its wait begins (a test stops the waiting
//   process there).
void HoldForTests(const char* variable) {
  const std::string fifo = kv::process::TestSeam(variable);
  if (kv::process::TestSeamPresent(fifo)) kv::process::HoldAtTestFifo(fifo);
}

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
        HoldForTests("KV_TEST_HOLD_USERS_STORE_LOCKED");
        return S_OK;
      case kv::xml::TFileLock::Taken::kFailed:
        return error != 0 ? HResultOfErrno(error) : STG_E_ACCESSDENIED;
      case kv::xml::TFileLock::Taken::kHeldByAnother:
        break;
    }
    if (!waiting) {
      waiting = true;
      if (wait.began) wait.began(path_);
      HoldForTests("KV_TEST_HOLD_USERS_LOCK_WAIT");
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
