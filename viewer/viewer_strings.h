// The viewer's texts, from its own string table.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

namespace reportshow {

// Joins the program's compiled-in resources to its module handle; once, at
// start-up (again is harmless).
void RegisterViewerResources();
// Text `id` in the program's language; in English when the language chosen
// in ReportShow.ini has no text of its own, as the system's resource lookup
// falls back.
YString ViewerString(uint32_t id);

}  // namespace reportshow
