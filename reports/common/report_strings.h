// Loading the string-table texts of report captions, also those that live
// in another module (a report module showing a host class's captions).
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"
#include "platform/objcore/resources.h"

// String `id` of the module `instance` in the calling thread's language;
// the empty text when the module has none. For a module other than this
// one, the module is also named by the base name of its file, as the
// string loader takes it. The framework's `resstring` holds such a text
// once loaded (and gives an empty load up for good).
YString LoadReportString(HINSTANCE instance, uint32_t id);
