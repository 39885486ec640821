// Reports a command composed and asked the host to show (the report
// configuration's "Execute"): they lie in kvhost's temporary folder, which
// goes when kvhost ends, so `run --out FILE` keeps one and, without it, the
// user is told where each was and that it is not kept.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kvhost {

// The report files of the host's requests to show one since the requests
// were last reset: the viewer's file, or the document the word processor
// was asked to edit.
std::vector<std::string> ShownReportFiles();

// Whether `out` may take a report: a new file in a writable folder, never
// a file (or link) that is there nor a folder; false after saying why.
bool MayKeepReportAs(const std::string& out, std::ostream& err);

// With `out`, copies the first report there (never over a file) and says
// of every other one that it is not kept; an empty list is a warning of
// the run. Without `out`, says once of each report where it was and that
// it is not kept. S_OK, or the failed copy's code after saying why.
HRESULT KeepShownReports(const std::vector<std::string>& reports, const std::string& out, std::ostream& err);

}  // namespace kvhost
