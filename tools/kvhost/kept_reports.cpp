/*
 * Collects report paths from the recorded shell-execute requests and copies one of them to a path
 * the user named. ShownReportFiles keeps the order of the requests, and KeepShownReports copies
 * the front of the list it is given, so order decides which report survives. MayKeepReportAs tests
 * the destination separately; the copy still handles a file found there. Unkept reports become
 * warnings, and only a failed copy returns a failing code.
 */
#include "tools/kvhost/kept_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/com/win32_errors.h"
#include "platform/shell/file_errors.h"
#include "platform/shell/new_file.h"
#include "platform/shell/shell_execute.h"
#include "tools/kvhost/failure.h"
#include "tools/kvhost/write_checks.h"

namespace kvhost {

namespace {

constexpr const char* kWhat = "cannot keep the report";

// Copies `from` to the new file `out`, which appears only whole and never
// over a file that is there; the errno, or 0.
int CopyToNewFile(const std::string& from, const std::string& out) {
  kvshell::TNewFile file;
  if (const int failed = file.Create(out); failed != 0) return failed;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  int failed = file.WriteFrom(in);
  ::close(in);
  // Publishing comes last and only after a complete write, so a read or write error leaves nothing
  // at `out`.
  if (failed == 0) failed = file.Publish();
  return failed;
}

void SayNotKept(const std::string& report, const std::string& why, std::ostream& err) {
  WarnOfRun(err, "the report was made as " + report + " and is not kept: " + why);
}

}  // namespace

std::vector<std::string> ShownReportFiles() {
  std::vector<std::string> files;
  for (const kvshell::ShellExecuteRequest& request : kvshell::ShellExecuteRequests()) {
    // An "open" request carries the report's path in its parameters; for other verbs the path is
    // the file itself.
    const std::string& file = request.verb == "open" ? request.parameters : request.file;
    if (!file.empty()) files.push_back(file);
  }
  return files;
}

bool MayKeepReportAs(const std::string& out, std::ostream& err) { return MayWriteReport(out, kWhat, err); }

HRESULT KeepShownReports(const std::vector<std::string>& reports, const std::string& out, std::ostream& err) {
  const char* gone = "kvhost's temporary folder is removed when it ends; --out FILE keeps it";
  if (out.empty()) {
    for (const std::string& report : reports) SayNotKept(report, gone, err);
    return S_OK;
  }
  // The call to front() below needs a non-empty list.
  if (reports.empty()) {
    WarnOfRun(err, out + ": no report was made, so none was kept");
    return S_OK;
  }
  if (const int failed = CopyToNewFile(reports.front(), out); failed != 0) {
    const HRESULT hr = failed == EEXIST ? STG_E_FILEALREADYEXISTS
                                        : HRESULT_FROM_WIN32(kvshell::Win32ErrorFromErrno(failed));
    ReportFailure(err, out, kWhat, failed == EEXIST ? "the file exists; a report never replaces a file"
                                                    : std::string(std::strerror(failed)),
                  hr);
    return hr;
  }
  // Starts at 1 because report 0 was copied: three reports give two warnings.
  for (size_t i = 1; i < reports.size(); ++i) SayNotKept(reports[i], "--out FILE keeps the first report only", err);
  return S_OK;
}

}  // namespace kvhost
