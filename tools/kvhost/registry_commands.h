// `kvhost reg ...`: registering modules and listing what the registry holds.
#pragma once

#include <ostream>
#include <string>

#include "platform/com/com.h"
#include "tools/kvhost/command_context.h"

namespace kvhost {

// Where the registry lives unless --registry or $KV_REGISTRY names it:
// $XDG_DATA_HOME/korvel/registry.reg (an absolute one), else
// ~/.local/share/korvel/registry.reg.
std::string DefaultRegistryFile();

// reg add FILE.so, reg remove FILE.so.
HRESULT RegisterModuleCommand(const CommandContext& context, bool do_register);
// reg list [--cat CATEGORY] [--all]: modules, classes and categories (by
// name where the category is one of the host's); with --cat only that
// category's classes. The test modules (kvtest_*.so) and their classes
// show only with --all.
HRESULT ListRegistryCommand(const CommandContext& context);

}  // namespace kvhost
