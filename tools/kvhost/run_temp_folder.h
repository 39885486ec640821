// kvhost's own temporary folder: made with mkdtemp in the system's one when
// a command starts, answered by the platform's GetTempPath for the whole
// run, so what the modules leave there (the report resources they copy, run
// folders, finished reports) never meets another program's files of the
// same names; removed with everything in it once the host's trash is
// emptied, and by the stop-signal thread when a signal ends the process.
//
// A run that dies anyway (killed, or ended by a crash: nothing is removed
// from a handler of SIGSEGV) leaves its folder to the next: each run holds
// a lock on a file in its folder for as long as it lives, and each run
// removes, as it starts, the folders "kvhost-XXXXXX" of its own user in
// the system's temporary folder whose lock nobody holds.
#pragma once

#include <ostream>
#include <string>

#include "platform/com/com.h"

namespace kvhost {

class RunTempFolder {
 public:
  RunTempFolder() = default;
  RunTempFolder(const RunTempFolder&) = delete;
  RunTempFolder& operator=(const RunTempFolder&) = delete;
  ~RunTempFolder() { Remove(); }

  static constexpr const char* kLockName = ".kvhost-run.lock";

  // Removes the folders of dead runs, then makes the folder, locked, and
  // makes it the process's temporary folder; a failure is said on `err`.
  HRESULT Make(std::ostream& err);
  // Removes it and gives the process the system's temporary folder again.
  void Remove();
  const std::string& path() const { return path_; }

 private:
  // The folders of the user's runs in `system` (the system's temporary
  // folder, ending with "/") whose lock is free, with all they hold.
  static void RemoveFoldersOfDeadRuns(const std::string& system);

  std::string path_;
  int lock_fd_ = -1;
};

}  // namespace kvhost
