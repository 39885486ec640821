// The temporary files of saves that are being written right now. A process
// that is told to stop (a signal to the command-line host) removes them
// before it exits, so an interrupted save leaves the old file as it was and
// nothing beside it.
#pragma once

#include <string>

#include "platform/com/com.h"

namespace kv::storage {

// Marks `temp` as the file a save is writing. Fails with E_ABORT once the
// process has abandoned its saves: nothing new may start then.
HRESULT BeginSave(const std::string& temp);
// Renames the finished temporary file over `target` and forgets it, unless
// the saves were abandoned meanwhile (E_ABORT; the file is gone then). The
// rename and the abandoning exclude each other, so a file is either
// published whole or removed, never both.
HRESULT FinishSave(const std::string& temp, const std::string& target);
// Forgets a temporary file that its save removed itself.
void ForgetSave(const std::string& temp);

// Removes the temporary file of every save in progress and refuses every
// later one. Any thread may call it, but not a signal handler: the host
// calls it from the thread that waits for its signals, then exits.
void AbandonSavesInProgress();

}  // namespace kv::storage
