// `kvhost import` and `kvhost export`: files through the registered import
// and export filters, each run as the filter's session in the host's
// runner.
//
//   kvhost import --filter ProgID FILE [--save NEWFILE [--force] | --into JOB] [--param NAME=VALUE]...
//                 [--answers FILE]
//   kvhost export --filter ProgID --job JOB FILE [--only NAME]... [--force]
//
// import reads FILE into a new job (the file object itself for the job
// format, else a new job the file is inserted into), or with --into into
// the job file JOB: what the filter delivers is merged into JOB through the
// job's insertion with flags 6 (merge the job configuration, asking when
// the two differ) and JOB is saved. The parameters go to every file's
// session as the run's property storage, as `kvhost run` hands them to its
// command. It prints the host's log, what the
// session added, and what the job then holds; nothing added is exit 1 with
// the likely cause on standard error. export loads JOB and runs the
// filter's session writing FILE from it (only the objects named by --only,
// with what they own and refer to, when given) and prints the log.
// Answers S_OK, S_FALSE or the failure, said in words on standard error.
#pragma once

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT ImportCommand(const CommandContext& context);
HRESULT ExportCommand(const CommandContext& context);

}  // namespace kvhost
