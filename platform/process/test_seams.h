// Test seams the product reads from its environment: a test sets a
// variable naming a FIFO (or a flag file), and the product holds at a known
// point, or fails on cue, while it is there. Nothing sets them but tests;
// unset, each costs one getenv.
#pragma once

#include <string>

namespace kv::process {

// The value of the seam variable `name`; empty when it is not set.
std::string SeamSetting(const char* name);

// Whether the seam's file at `path` (a FIFO, a flag) is there; false for an
// empty path.
bool SeamPresent(const std::string& path);

// Waits at the FIFO `fifo` until a writer has opened it and closed it
// again: the test sees the holder there (its writer's open succeeds) and
// lets it go on by closing its end. Nothing when it cannot be opened.
void HoldAtFifo(const std::string& fifo);

// Hold points of the users store's lock (collaboration/users), each a
// variable naming a FIFO, held at while the FIFO is there, so that a test
// makes the FIFO only for the moment it means:
// - KV_TEST_HOLD_USERS_STORE_LOCKED: a read or write of the store, right
//   after it took the store's lock (a test stops the holder there, as a
//   session stopped with SIGSTOP in the middle of its write);
// - KV_TEST_HOLD_USERS_LOCK_WAIT: a read or write that found the lock held
//   by another process, once it said so and before its wait begins (a test
//   stops the waiting process there).
inline constexpr char kHoldUsersStoreLocked[] = "KV_TEST_HOLD_USERS_STORE_LOCKED";
inline constexpr char kHoldUsersLockWait[] = "KV_TEST_HOLD_USERS_LOCK_WAIT";

// Holds at the FIFO the seam variable `name` names, while it is there.
void HoldAtSeam(const char* name);

}  // namespace kv::process
