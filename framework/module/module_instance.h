// The module's own handle. Compiled into every module, so each module
// answers the address of its own record: that is what makes string tables,
// bitmaps and registry scripts resolve per module.
#pragma once

#include "platform/objcore/resources.h"

HINSTANCE GetModuleInstance();
