// `kvhost run`: runs a command of a registered module on an empty
// selection in the root environment and prints the log.
//
//   kvhost run --command ProgID[:sub] [--param NAME=VALUE]... [--answers FILE]
//
// The parameters go to the command as a property storage of texts; one the
// command never reads is named in a warning. The log goes to standard
// output as "kind TAB text" lines under "#"-headers, one "#" per level of
// its section; a section whose stream code is not 0 shows it in its header.
// Answers S_OK, S_FALSE or the failure.
#pragma once

#include "tools/kvhost/command_context.h"

#include <string>

namespace kvhost {

// What --command names: a command class and its sub-command.
struct RunTarget {
  std::string progid;
  int32_t sub_id = 0;
};

// "ProgID[:sub]" with a sub-command number of 0 to 65535; false with the
// reason in `error` otherwise.
bool ParseTarget(const std::string& text, RunTarget* target, std::string* error);

HRESULT RunCommand(const CommandContext& context);

}  // namespace kvhost
