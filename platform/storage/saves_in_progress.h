// The temporary files of saves: those being written right now, which a
// process that is told to stop (a signal to the command-line host) removes
// before it exits, so an interrupted save leaves the old file as it was and
// nothing beside it; and those that saves killed outright left behind,
// which a later save of the same file removes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

// What a stop says of a save it cut short. While an instance lives, the
// process is in the middle of a save of the file `target` (a link followed,
// as the save follows it): a stop that ends the process before that save
// has put its file in place says `words` of it, whole sentences that name
// what was not written and where its contents are meanwhile ("The chat
// history was not saved to ...; its messages are kept in its journal ...").
class TWordsIfCutShort {
 public:
  TWordsIfCutShort(const std::string& target, std::string words);
  ~TWordsIfCutShort();
  TWordsIfCutShort(const TWordsIfCutShort&) = delete;
  TWordsIfCutShort& operator=(const TWordsIfCutShort&) = delete;
  // The save is over: false when a stop's end has said its words already
  // (the process is about to end), true otherwise.
  bool Forget();

 private:
  uint64_t id_ = 0;
};

// The end of a stop's grace, just before the process ends: every save
// still under way is given up, those kept on stop too (their temporary
// files are removed, and none of them takes its name from now on), and the
// words of those a TWordsIfCutShort stands for are answered, in the order
// their saves began. Any thread may call it, but not a signal handler.
std::vector<std::string> EndSavesAtStop();

// Removes what saves of `target` that were killed before their rename left:
// files of the temporary-name pattern whose lock can be taken. A file a
// save in progress (in any process) is writing stays; nothing else is
// touched.
void RemoveTempsOfKilledSaves(const std::string& target);

}  // namespace kv::storage
