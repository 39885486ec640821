#include "kml/export/kml_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kml {

void AppendFixed6(std::string& out, double value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  // Only a value too long for 64 characters fails: far beyond any
  // coordinate, and then no number is better than a wrong one.
  if (result.ec == std::errc()) out.append(buffer.data(), result.ptr);
}

std::string FormatModuleText(std::string_view format, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.push_back(c);
      continue;
    }
    const char kind = format[i + 1];
    if (kind == '%') {
      out.push_back('%');
      ++i;
    } else if ((kind == 's' || kind == 'f') && next != args.end()) {
      if (next->is_number) {
        AppendFixed6(out, next->number);
      } else {
        out.append(next->text);
      }
      ++next;
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FormatPosition(const Position& position) {
  std::string text;
  AppendVertex(text, position);
  text.resize(text.size() - 2);
  return text;
}

void AppendVertex(std::string& coordinates, const Position& position) {
  AppendFixed6(coordinates, position.longitude);
  coordinates += ',';
  AppendFixed6(coordinates, position.latitude);
  coordinates += ',';
  AppendFixed6(coordinates, position.height);
  coordinates += "\r\n";
}

std::string Color(uint32_t value, uint8_t alpha) {
  char text[16];
  std::snprintf(text, sizeof text, "%2.2X%6.6X", static_cast<unsigned>(alpha), static_cast<unsigned>(value & 0xFFFFFF));
  return text;
}

namespace {

// The code point starting at text[i] and its length in bytes; length 0 for
// a byte that starts no well-formed sequence (overlong forms and encoded
// surrogates included).
struct Decoded {
  uint32_t code = 0;
  size_t length = 0;
};

Decoded Decode(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  uint32_t code = 0, minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (i + length > text.size()) return {};
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

bool XmlCharacter(uint32_t code) {
  if (code < 0x20) return code == 0x9 || code == 0xA || code == 0xD;
  return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string XmlSafe(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const Decoded d = Decode(utf8, i);
    if (d.length == 0) {
      ++i;
      continue;
    }
    if (XmlCharacter(d.code)) out.append(utf8.substr(i, d.length));
    i += d.length;
  }
  return out;
}

std::string HtmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string LimitCharacters(std::string_view utf8, size_t limit) {
  size_t count = 0, i = 0;
  while (i < utf8.size() && count < limit) {
    const Decoded d = Decode(utf8, i);
    i += d.length == 0 ? 1 : d.length;
    ++count;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace kml
