// The library's string table. User-visible texts come from here so that a
// translated table can replace the built-in one.
#pragma once

#include <cstdint>

#include "platform/framework/ystring.h"

namespace sheetparser {

inline constexpr uint32_t kStringUnexpectedEndOfFile = 6;

// The text of a string-table entry; empty for an unknown id.
YString SheetParserString(uint32_t id);

}  // namespace sheetparser
