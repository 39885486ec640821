#include "platform/reportcore/xml_text.h"

#include <cstdint>

#include "platform/text/utf8_letters.h"

namespace kv::report {

namespace {

bool XmlCarries(uint32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

bool IsXmlSafeText(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = kv::text::DecodeLetter(text, i, &c);
    if (length == 0 || !XmlCarries(c)) return false;
    i += length;
  }
  return true;
}

std::string XmlSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t length = kv::text::DecodeLetter(text, i, &c);
    if (length == 0) {
      kv::text::AppendLetter(out, kv::text::kReplacementLetter);
      ++i;  // resynchronise on the next byte
      continue;
    }
    if (XmlCarries(c)) out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace kv::report
