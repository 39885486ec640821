// The temporary files of saves: those being written right now, which a
// process that is told to stop (a signal to the command-line host) removes
// before it exits, so an interrupted save leaves the old file as it was and
// nothing beside it; and those that saves killed outright left behind,
// which a later save of the same file removes.
#pragma once

#include <chrono>
#include <string>

#include "platform/com/com.h"

namespace kv::storage {

// Marks `temp` as the file a save is writing. Fails with E_ABORT once the
// process has abandoned its saves: nothing new may start then. A save
// `kept_on_stop` (STGM_KV_KEPT_ON_STOP) is never abandoned.
HRESULT BeginSave(const std::string& temp, bool kept_on_stop = false);
// Gives the finished temporary file the name `target` and forgets it, unless
// the saves were abandoned meanwhile (E_ABORT; the file is gone then): with
// `replace` renamed over the file there, without it never over a file that
// is there (STG_E_FILEALREADYEXISTS: another writer took the name since the
// save began). The publishing and the abandoning exclude each other, so a
// file is either published whole or removed, never both.
HRESULT FinishSave(const std::string& temp, const std::string& target, bool replace, bool kept_on_stop = false);
// Forgets a temporary file that its save removed itself.
void ForgetSave(const std::string& temp);

// Removes the temporary file of every save in progress and refuses every
// later one, but for those kept on stop. Any thread may call it, but not a signal handler: the host
// calls it from the thread that waits for its signals, then exits.
void AbandonSavesInProgress();
// The same without allocating, for a process that ends because memory ran
// out: the thread that met it stopped where the allocation failed and may
// hold the list's lock, so the lock is waited for `wait` at most (false
// when it was not had; what those saves left is then removed by the next
// save of their file).
bool AbandonSavesInProgressWithin(std::chrono::milliseconds wait);

// Removes what saves of `target` that were killed before their rename left:
// files of the temporary-name pattern whose lock can be taken. A file a
// save in progress (in any process) is writing stays; nothing else is
// touched.
void RemoveTempsOfKilledSaves(const std::string& target);

}  // namespace kv::storage
