// The files of one report item: the reports folder the style sheets and
// templates live in, and new temporary files handed to the host's trash.
#pragma once

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

namespace kv::report {

// The application's reports folder, ending with "/".
YString ReportsFolder();

// A new empty file in the temporary folder (prefix up to three characters),
// made exclusively, handed to the host's trash of `environment`. The
// failure (as an HRESULT, never a bare system number) when none can be
// made.
HRESULT MakeTrashedTempFile(IUnknown* environment, const char* prefix, YString* path);

}  // namespace kv::report
