#include "platform/xml/xml_undeclared_encoding.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/text/code_page_hint.h"
#include "platform/text/utf8_letters.h"

namespace kv::xml {
namespace {

// The XML declaration's own text ("<?xml version="1.0" encoding="..."?>"),
// empty when the text begins without one.
std::string_view Declaration(std::string_view text) {
  if (text.substr(0, 5) != "<?xml") return {};
  const size_t end = text.find("?>");
  return text.substr(0, end == std::string_view::npos ? text.size() : end);
}

// The first bytes of a text in another encoding than UTF-8 that a parser
// reads without a declaration: a byte order mark of UTF-8, UTF-16 or UTF-32,
// or the "<" of UTF-16 or UTF-32 without one.
bool OtherEncodingByItsStart(std::string_view text) {
  for (const std::string_view start :
       {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF"),
        std::string_view("\x00\x00\xFE\xFF", 4), std::string_view("<\x00", 2), std::string_view("\x00<", 2)})
    if (text.substr(0, start.size()) == start) return true;
  return false;
}

}  // namespace

bool RefuseUndeclaredCodePage(std::string_view text, ParseProblem& problem) {
  if (OtherEncodingByItsStart(text) || Declaration(text).find("encoding") != std::string_view::npos) return false;
  const size_t at = kv::text::FindInvalidUtf8(text);
  if (at == std::string_view::npos) return false;
  const size_t line_start = text.rfind('\n', at);
  problem.kind = ParseProblem::Kind::kNotWellFormed;
  problem.line = static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
  problem.column = static_cast<int>(at - (line_start == std::string_view::npos ? 0 : line_start + 1)) + 1;
  char byte[8];
  std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
  problem.reason = std::string("the byte ") + byte +
                   " is no part of UTF-8 text, which a file that declares no encoding is read as (" +
                   kv::text::CodePageConversion(text) + ")";
  return true;
}

}  // namespace kv::xml
