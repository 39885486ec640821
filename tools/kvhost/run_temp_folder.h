// kvhost's own temporary folder: made with mkdtemp in the system's one when
// a command starts, answered by the platform's GetTempPath for the whole
// run, so what the modules leave there (the report resources they copy, run
// folders, finished reports) never meets another program's files of the
// same names; removed with everything in it once the host's trash is
// emptied, and by the stop-signal thread when a signal ends the process.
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

  // Makes the folder and makes it the process's temporary folder; a
  // failure is said on `err`.
  HRESULT Make(std::ostream& err);
  // Removes it and gives the process the system's temporary folder again.
  void Remove();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kvhost
