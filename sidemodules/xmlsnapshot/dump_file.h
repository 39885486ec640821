// The dump's output file: written under a temporary name beside the target
// and given the target's name only when complete (kvshell::TNewFile), so an
// existing file (or one that appeared meanwhile) is never touched, and a
// failed dump leaves no file.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/new_file.h"

namespace xmldump {

class TDumpFile {
 public:
  TDumpFile() = default;
  ~TDumpFile();
  TDumpFile(const TDumpFile&) = delete;
  TDumpFile& operator=(const TDumpFile&) = delete;

  // Makes the temporary file beside `target`. False, with Error() saying
  // why, when the target exists already or the file cannot be made.
  bool Create(const std::string& target);
  // Appends; the first failure is kept (Failed, Error) and later writes do
  // nothing.
  void Write(std::string_view text);
  // Closes the file and gives it the target's name. False, with Error(), when a write failed or the name is
  // taken: the target is then as it was.
  bool Publish();
  // Drops what was written (the temporary file goes).
  void Discard();

  bool IsOpen() const { return file_.fd() >= 0; }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // The error number of the failure (EEXIST for a taken name), 0 for none.
  int ErrorNumber() const { return errno_; }

 private:
  void Fail(int error, std::string_view what);

  std::string target_;
  kvshell::TNewFile file_;
  int errno_ = 0;
  std::string error_;
};

}  // namespace xmldump
