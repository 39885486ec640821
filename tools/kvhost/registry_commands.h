// `kvhost reg ...`: registering modules and listing what the registry holds.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace kvhost {

// Where the registry lives unless --registry names it: $KV_REGISTRY, else
// $XDG_DATA_HOME/korvel/registry.reg, else ~/.local/share/korvel/registry.reg.
std::string DefaultRegistryFile();

HRESULT RegisterModule(const std::string& path, bool do_register, std::ostream& err);
// Modules, classes and categories; with a category only its classes.
HRESULT ListRegistry(const std::string* category, std::ostream& out, std::ostream& err);

}  // namespace kvhost
