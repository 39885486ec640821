#include "platform/reportcore/xml_text.h"

#include <cstdint>

namespace kv::report {

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

bool XmlCarries(uint32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  return c != 0xFFFE && c != 0xFFFF;
}

// Decodes one character at text[i]: its code point and length, or length
// 0 for a malformed sequence (one byte is then passed over).
int NextCharacter(std::string_view text, size_t i, uint32_t* c) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  int length = 0;
  uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, *c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, *c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, *c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + static_cast<size_t>(length) > text.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return 0;
    *c = (*c << 6) | (next & 0x3F);
  }
  if (*c < least || *c > 0x10FFFF || (*c >= 0xD800 && *c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsXmlSafeText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const int length = NextCharacter(text, i, &c);
    if (length == 0 || !XmlCarries(c)) return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    const int length = NextCharacter(text, i, &c);
    if (length == 0) {
      AppendUtf8(out, 0xFFFD);
      ++i;  // resynchronise on the next byte
      continue;
    }
    if (XmlCarries(c)) AppendUtf8(out, c);
    i += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace kv::report
