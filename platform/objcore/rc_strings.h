// Loading a module's string-table entries.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

// String `id` of `instance` in `lang`, with the language fallback of
// FindResource; the empty text when the module has no such string.
YString LoadRCString(HINSTANCE instance, uint32_t id, LANGID lang);
// The same, with the base name of the module's file as modules that load
// another module's strings pass it. Resources are found by instance here,
// so the name only documents the caller's intent; a null or empty name is
// the same call as the one above.
YString LoadRCString(HINSTANCE instance, uint32_t id, LANGID lang, const char* module_name);
