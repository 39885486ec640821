// `kvhost report`: runs a user report of the report command (Korvel.Report.1)
// on a job, as the office application does from its Reports menu.
//
//   kvhost report --job JOB --report NAME [--out FILE] [--select NAME]... [--only NAME]... [--show]
//
// The job is opened in its own environment; the report runs on the objects
// --select names, else on the job's folder. --only sets the host's current
// filter to the named objects (with what they own and refer to), which a
// run on the folder reports on. With --out the run gets a property storage
// of "ReportName" and "OutputPath" and the finished report is copied to
// FILE (never over an existing file); without it the report's sub-command
// runs without a storage and the host's request to show the report is
// printed ("show TAB PROGRAM-OR-VERB TAB FILE"). --show starts the viewer
// for real and keeps the report until the viewer exits. Prints the host's
// log. Answers S_OK, S_FALSE (the report does not apply, or made no
// document) or the failure, said in words on standard error.
#pragma once

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT ReportCommand(const CommandContext& context);

}  // namespace kvhost
