/*
 * Copies the source into a TNewFile, publishes it under the target's name once the copy is
 * complete, and turns errno values into an HRESULT and a message.
 */
#include "reports/command/output_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/win32_errors.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/new_file.h"

namespace {

// EEXIST is singled out so that callers can tell an existing file from other failures by the code.
HRESULT Fail(int error, const std::string& what, std::string* text) {
  if (error == EEXIST) {
    if (text) *text = what + ": the file exists already";
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
  }
  if (text) *text = what + ": " + std::strerror(error);
  return HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(error));
}

}  // namespace

HRESULT CopyReportFile(const std::string& source, const std::string& target, std::string* error) {
  if (source.empty() || target.empty()) return E_INVALIDARG;
  kvshell::TNewFile out;
  if (const int failed = out.Create(target); failed != 0) return Fail(failed, target, error);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(errno, source, error);
  int failed = out.WriteFrom(in);
  ::close(in);
  // Reached with 0 only after a complete copy, so a partial one is not published.
  if (failed == 0) failed = out.Publish();
  return failed == 0 ? S_OK : Fail(failed, target, error);
}
