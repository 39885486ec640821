#include "platform/xml/xml_declared_code_page.h"


#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/text/code_page_bytes.h"
#include "platform/text/code_page_hint.h"

namespace kv::xml {
namespace {

// The encoding the text's XML declaration names ("<?xml version="1.0"
// encoding="ISO-8859-1"?>"), as written; empty when the text begins
// without a declaration or it names none.
std::string DeclaredEncoding(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  const size_t end = text.find("?>");
  const std::string_view declaration = text.substr(0, end == std::string_view::npos ? text.size() : end);
  const auto space = [&](size_t at) {
    return at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at]));
  };
  for (size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (!space(at - 1)) continue;
    size_t i = at + 8;
    while (space(i)) ++i;
    if (i >= declaration.size() || declaration[i] != '=') continue;
    ++i;
    while (space(i)) ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) continue;
    const size_t close = declaration.find(declaration[i], i + 1);
    if (close == std::string_view::npos) return {};
    return std::string(declaration.substr(i + 1, close - i - 1));
  }
  return {};
}

// A code page's character for each byte, 0 where it has none.
using ByteCharacters = std::array<char32_t, 256>;

// The characters of `page` for every byte, by the C library's iconv, the
// converter libxml2 reads every page with but ISO-8859-1 (whose characters
// are the bytes' numbers there as here). None where iconv does not know the
// page, or where it is no page of one byte to a character that reads ASCII
// as ASCII (UTF-8, UTF-16, Shift_JIS and the like, where a byte alone may be
// part of a character).
std::optional<ByteCharacters> CharactersOf(const std::string& page) {
  const auto read = kv::text::ReadEachByte(page.c_str());
  if (!read) return std::nullopt;
  ByteCharacters characters{};
  for (size_t byte = 0; byte < characters.size(); ++byte) {
    const kv::text::ByteReading& reading = (*read)[byte];
    using Kind = kv::text::ByteReading::Kind;
    if (reading.kind == Kind::kCharacter && (byte >= 0x80 || reading.character == byte))
      characters[byte] = reading.character;
    else if (reading.kind != Kind::kNoCharacter || byte < 0x80)
      return std::nullopt;
  }
  return characters;
}

bool IsControlCharacter(char32_t c) { return c >= 0x80 && c <= 0x9F; }

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(byte));
  return text;
}

// The line and the column (in bytes) of `at`, each from 1.
std::pair<int, int> PlaceOf(std::string_view text, size_t at) {
  const size_t line_start = text.rfind('\n', at);
  return {static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1,
          static_cast<int>(at - (line_start == std::string_view::npos ? 0 : line_start + 1)) + 1};
}

// The page a browser reads a text declared ISO-8859-1 in.
constexpr char kBrowsersLatin1[] = "WINDOWS-1252";

}  // namespace

bool RefuseDeclaredCodePage(std::string_view text, ParseProblem& problem, DeclaredCodePage& reading) {
  reading = DeclaredCodePage();
  const std::string declared = DeclaredEncoding(text);
  if (declared.empty()) return false;
  // Bytes of ASCII read alike in every page of one byte to a character.
  const auto beyond_ascii =
      std::find_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (beyond_ascii == text.end()) return false;
  const std::optional<ByteCharacters> characters = CharactersOf(declared);
  if (!characters) return false;
  ByteCharacters read = *characters;
  bool latin1 = true;
  for (size_t byte = 0; byte < read.size(); ++byte) latin1 = latin1 && read[byte] == byte;
  if (latin1) {
    const std::optional<ByteCharacters> browsers = CharactersOf(kBrowsersLatin1);
    if (!browsers) return false;
    std::copy(browsers->begin() + 0x80, browsers->begin() + 0xA0, read.begin() + 0x80);
  }
  size_t first_control = std::string_view::npos;  // of ISO-8859-1, read in the browsers' page
  for (size_t at = static_cast<size_t>(beyond_ascii - text.begin()); at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) continue;
    if (read[byte] != 0 && !IsControlCharacter(read[byte])) {
      if (latin1 && byte < 0xA0 && first_control == std::string_view::npos) first_control = at;
      continue;
    }
    problem.kind = ParseProblem::Kind::kNotWellFormed;
    std::tie(problem.line, problem.column) = PlaceOf(text, at);
    const char* named_first = nullptr;
    const std::string hint = kv::text::CodePageConversion(text, &named_first);
    const std::string what =
        latin1 ? "is a control character in " + declared + ", which the file declares, and has no character in " +
                     kBrowsersLatin1 + ", as which browsers read that label"
        : read[byte] == 0 ? "has no character in " + declared + ", which the file declares"
                          : "is a control character in " + declared + ", which the file declares";
    problem.reason = "the byte " + Hex(byte) + " " + what +
                     ": no text holds one, so the file was written in another code page (" + hint + "); " +
                     (named_first != nullptr
                          ? std::string("declare that page in place of ") + declared + " (encoding=\"" + named_first +
                                "\")"
                          : "declare the page it was written in in place of " + declared) +
                     ", or convert it and declare encoding=\"UTF-8\"";
    return true;
  }
  if (first_control == std::string_view::npos) return false;
  reading.read_as = kBrowsersLatin1;
  const auto [line, column] = PlaceOf(text, first_control);
  reading.note = "declares " + declared + ", whose bytes 80 to 9F are control characters, and holds such bytes (" +
                 Hex(static_cast<unsigned char>(text[first_control])) + " first, at line " + std::to_string(line) +
                 ", column " + std::to_string(column) + "): it was read as " + kBrowsersLatin1 +
                 ", as browsers read that label";
  // A text of another page that happens to give no control character
  // there (a Czech Šumperk of Windows-1250) is named by the page it reads
  // best in.
  const char* named_first = nullptr;
  kv::text::CodePageConversion(text, &named_first);
  if (named_first != nullptr && std::string_view(named_first) != kBrowsersLatin1)
    reading.note += std::string("; its bytes read best as ") + named_first + ": if it was written in that page, it "
                    "declares it (encoding=\"" + named_first + "\")";
  return false;
}

}  // namespace kv::xml
