// Texts the text engines paste into XML they write as text (the item
// description's title, the project text's data): escaped, so a title or a
// project value holding "<" or "&" stays text and the file stays
// well-formed.
#pragma once

#include <string>
#include <string_view>

#include "platform/reportcore/xml_text.h"

namespace kv::report {

// Characters XML cannot carry are dropped and malformed UTF-8 replaced
// first (XmlSafeText), then markup characters escaped.
inline std::string EscapeXmlText(std::string_view raw) {
  const std::string text = XmlSafeText(raw);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace kv::report
