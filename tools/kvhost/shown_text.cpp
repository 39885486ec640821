#include "tools/kvhost/shown_text.h"

#include <cstdint>
#include <cstdio>

namespace kvhost {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and
// its code point, or 0 when it is none: a stray continuation byte, a lead
// byte without all its continuations, an overlong form, a UTF-16
// surrogate or a code point beyond U+10FFFF.
size_t Utf8Letter(std::string_view text, char32_t* code_point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  char32_t value = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

void AppendEscape(std::string* out, const char* format, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  *out += escaped;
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
    } else if (char32_t letter = 0; (taken = Utf8Letter(text, &letter)) == 0) {
      taken = 1;
      AppendEscape(&out, "\\x%02X", byte);
    } else if ((letter >= 0x80 && letter <= 0x9F) || letter == 0x2028 || letter == 0x2029) {
      AppendEscape(&out, "\\u%04X", static_cast<unsigned>(letter));
    } else {
      out.append(text.substr(0, taken));
    }
    text.remove_prefix(taken);
  }
  return out;
}

}  // namespace kvhost
