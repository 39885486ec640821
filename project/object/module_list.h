// The module list file of a new job: one module name a line, read as the
// host has always read it, so a list written for it keeps its meaning.
#pragma once

#include <vector>

#include "platform/com/com.h"
#include "platform/framework/ystring.h"

// Appends one entry per line piece: lines are taken at most 254 characters
// at a time (a longer line gives several entries), each piece cut at its
// first carriage return or line feed; empty lines give empty entries.
// Reading stops at the end of the file or a failed read. A file that cannot
// be opened answers the system's error code and appends nothing.
HRESULT ReadModuleList(const YString& path, std::vector<YString>& entries);
