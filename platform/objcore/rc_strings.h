// Loading a module's string-table entries.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

// String `id` of `instance` in `lang`, with the language fallback of
// FindResource; the empty text when the module has no such string.
YString LoadRCString(HINSTANCE instance, uint32_t id, LANGID lang);
