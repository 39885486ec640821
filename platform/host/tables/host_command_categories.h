// Categories of the host's own classes. A built-in class has no registry
// entry, so the categories it implements are listed here, and
// KVCoEnumObjectsOfCAT lists its object beside the registered classes.
#pragma once

#include <vector>

#include "platform/com/com.h"

namespace kv::tables {
void RegisterHostCommandCategory(REFCLSID clsid, REFGUID catid);
// The built-in classes listed in the category, in the order they were listed.
std::vector<CLSID> HostClassesOfCategory(REFGUID catid);
}  // namespace kv::tables
