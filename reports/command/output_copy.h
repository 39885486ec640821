// Copying a finished report to the output path a run was given.
#pragma once

#include <string>

#include "platform/com/com.h"

// Copies `source` to `target`, never over an existing file or through a
// link: the bytes go into a new file beside the target, which then takes
// the target's name (kvshell::TNewFile; the user's umask gives its mode).
// A failure leaves no file behind and answers
// HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) for an existing target, another
// failure otherwise; `error` (may be null) then says why.
HRESULT CopyReportFile(const std::string& source, const std::string& target, std::string* error);
