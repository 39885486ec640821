#pragma once

#include <array>
#include <optional>

namespace kv::text {

// What one byte read alone gives in a code page: a character, no character
// (a byte the page leaves unassigned), or something else (the beginning of
// a longer sequence, or a letter held back for a mark that may follow it,
// as Windows-1258 does): the byte is no character of its own there.
struct ByteReading {
  enum class Kind { kCharacter, kNoCharacter, kNotAlone };
  Kind kind = Kind::kNotAlone;
  char32_t character = 0;  // with kCharacter
};

// Every byte of `page` read alone by the C library's iconv, the converter
// libxml2 reads most pages with and a user converts a file with. None where
// iconv does not know the page.
std::optional<std::array<ByteReading, 256>> ReadEachByte(const char* page);

}  // namespace kv::text
