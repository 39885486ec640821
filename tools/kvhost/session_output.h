// What `kvhost run`, `import` and `export` share: running an engine session
// in the host's runner until it ends, and printing the host's log tree.
#pragma once

#include <ostream>
#include <string>

#include "platform/framework/engine_session.h"
#include "platform/framework/log_stream.h"

namespace kvhost {

std::string Hex(HRESULT hr);

// Runs the session in the environment's runner under a section `name` of
// the host's log and pumps until it has ended; answers how it ended. A
// progress bar goes to `out` meanwhile when `progress_bar` is set.
HRESULT RunSessionToEnd(IEngineSession* session, IUnknown* environment, const YString& name, bool progress_bar,
                        std::ostream& out);

// The host's log as "kind TAB text" lines under "#"-headers, one "#" per
// level; a non-zero stream code in parentheses.
void PrintHostLog(IUnknown* environment, std::ostream& out);

}  // namespace kvhost
