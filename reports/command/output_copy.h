// Copying a finished report to the output path a run was given.
#pragma once

#include <string>

#include "platform/com/com.h"

// Copies `source` to `target`, never over an existing file or through a
// link: the bytes go into a new private file beside the target, which is
// then linked under the target's name (refused when the name exists) and
// given the usual file mode. A failure leaves no file behind and answers
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) for an existing target, another
// failure otherwise; `error` (may be null) then says why.
HRESULT CopyReportFile(const std::string& source, const std::string& target, std::string* error);
