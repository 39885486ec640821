// `kvhost project`, `kvhost import` and `kvhost export`: job files through
// the registered project module and file filters.
//
//   kvhost project new FILE [--comment TEXT] [--surveyor TEXT] [--layer NAME]...
//                           [--point NAME[,LAYER[,CODE]]]...
//   kvhost project load FILE            loads the job and prints one summary line
//   kvhost project save FILE NEWFILE    loads the job and saves it as NEWFILE
//   kvhost project dump FILE            prints what the job holds
//   kvhost import --filter ProgID FILE [--save NEWFILE]
//   kvhost export --filter ProgID --job JOB FILE [--only NAME]...
//
// import runs the filter's session for FILE into a new job (the file object
// of the filter's format, or a job of its own for other formats), prints the
// host's log and what the job then holds, and saves it with --save. export
// loads JOB, runs the filter's session writing FILE from it (only the
// objects named by --only, with what they own and refer to, when given) and
// prints the log. Answers S_OK, S_FALSE or the failure; usage errors are
// E_INVALIDARG with a line on `err`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kvhost {

HRESULT ProjectCommandLine(const std::string& verb, const std::vector<std::string>& args, bool progress_bar,
                           std::ostream& out, std::ostream& err);

}  // namespace kvhost
