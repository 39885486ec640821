// What a command of kvhost is handed: its parsed command line, the host's
// root environment, the progress display and the two output streams.
#pragma once

#include <ostream>
#include <string>

#include "platform/com/com.h"
#include "tools/kvhost/command_line.h"
#include "tools/kvhost/progress.h"
#include "tools/kvhost/usage.h"

namespace kvhost {

struct CommandContext {
  const CommandSpec& spec;
  const ParsedCommand& args;
  IUnknown* environment;
  ProgressDisplay& progress;
  std::ostream& out;
  std::ostream& err;
};

// A command line that parses but does not make sense ("--into and --save
// exclude each other"): says so, shows the command's usage and answers
// E_INVALIDARG (exit 2).
inline HRESULT UsageError(const CommandContext& context, const std::string& text) {
  context.err << "kvhost: " << context.spec.name << ": " << text << "\n";
  PrintCommandUsage(context.spec, context.err);
  return E_INVALIDARG;
}

}  // namespace kvhost
