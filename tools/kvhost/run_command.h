// `kvhost run`: runs a command of a registered module on an empty
// selection in the root environment and prints the log.
//
//   kvhost run --command ProgID[:sub] [--param NAME=VALUE]... [--answers FILE]
//
// The parameters go to the command as a property storage of texts. The log
// goes to `out` as "kind TAB text" lines under "#"-headers, one "#" per
// level of its section; a section whose stream code is not 0 shows it in
// its header. A progress bar goes to `out` while the session runs when
// `progress_bar` is set (stdout is a terminal). Answers S_OK, S_FALSE or
// the failure; usage errors are E_INVALIDARG with a line on `err`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kvhost {

HRESULT RunCommandLine(const std::vector<std::string>& args, bool progress_bar, std::ostream& out,
                       std::ostream& err);

}  // namespace kvhost
