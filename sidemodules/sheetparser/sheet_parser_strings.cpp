#include "sidemodules/sheetparser/sheet_parser_strings.h"

#include <iterator>

namespace sheetparser {
namespace {

struct StringEntry {
  uint32_t id;
  const char* text;
};

constexpr StringEntry kStringTable[] = {
    {kStringUnexpectedEndOfFile, "Unexpected End of File"},
};

}  // namespace

YString SheetParserString(uint32_t id) {
  for (const StringEntry& entry : kStringTable) {
    if (entry.id == id) return entry.text;
  }
  return YString();
}

}  // namespace sheetparser
