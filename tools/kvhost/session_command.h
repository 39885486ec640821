// `kvhost session`: opens a job in its project environment and runs a
// script of lines against it (tools/kvhost/README.md lists the lines).
#pragma once

#include "tools/kvhost/command_context.h"

namespace kvhost {

HRESULT SessionCommand(const CommandContext& context);

}  // namespace kvhost
