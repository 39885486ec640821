// The module's compiled-in resource table, generated from its res/ folder
// by kv_module_resources(). A module without one has an empty table.
#pragma once

#include "platform/objcore/resources.h"

const ResourceTable* KvModuleResources();
