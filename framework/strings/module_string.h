// The module's own string table, read in the calling thread's language.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

// Entry `id` of this module's string table; the empty text when there is none.
YString LoadModuleString(uint32_t id);
