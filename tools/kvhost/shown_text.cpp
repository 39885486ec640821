#include "tools/kvhost/shown_text.h"

#include <cstdio>

#include "platform/text/letter_columns.h"
#include "platform/text/utf8_letters.h"

namespace kvhost {

namespace {

void AppendEscape(std::string* out, const char* format, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  *out += escaped;
}

// A letter that breaks a line, steers a terminal's direction or shows as
// nothing: printed as its escape.
bool ShownAsEscape(char32_t letter) {
  return (letter >= 0x80 && letter <= 0x9F) ||      // the C1 controls
         letter == 0x2028 || letter == 0x2029 ||    // line and paragraph separators
         letter == 0x061C ||                        // Arabic letter mark
         letter == 0x200E || letter == 0x200F ||    // left-to-right and right-to-left marks
         (letter >= 0x202A && letter <= 0x202E) ||  // embeddings and overrides
         (letter >= 0x2066 && letter <= 0x2069) ||  // isolates
         letter == 0xFEFF ||                        // byte order mark
         letter == 0xFFFE || letter == 0xFFFF;      // noncharacters
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    size_t taken = 1;
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      AppendEscape(&out, "\\x%02X", byte);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (char32_t letter = 0; (taken = kv::text::DecodeLetter(text, 0, &letter)) == 0) {
      taken = 1;
      AppendEscape(&out, "\\x%02X", byte);
    } else if (ShownAsEscape(letter)) {
      AppendEscape(&out, "\\u%04X", static_cast<unsigned>(letter));
    } else {
      out.append(text.substr(0, taken));
    }
    text.remove_prefix(taken);
  }
  return out;
}

std::string ShownCutToColumns(std::string_view text, size_t columns, std::string_view mark) {
  const std::string shown = Shown(text);
  if (kv::text::TextColumns(shown) <= columns) return shown;
  const size_t mark_columns = kv::text::TextColumns(mark);
  if (mark_columns >= columns) return std::string(kv::text::CutToColumns(mark, columns));
  size_t end = kv::text::CutToColumns(shown, columns - mark_columns).size();
  // A backslash in what Shown wrote starts an escape (a backslash of the
  // text is one too), and every escape is ASCII: "\\", "\n", "\xHH",
  // "\uHHHH". The cut goes before an escape it would split.
  for (size_t at = 0; at < end;) {
    if (shown[at] != '\\') {
      ++at;
      continue;
    }
    const char kind = at + 1 < shown.size() ? shown[at + 1] : '\0';
    const size_t length = kind == 'u' ? 6 : kind == 'x' ? 4 : 2;
    if (at + length > end) end = at;
    at += length;
  }
  return shown.substr(0, end) + std::string(mark);
}

}  // namespace kvhost
