/*
 * Turns numbers, positions, colours and texts into the strings that go into a KML document.
 * Numbers pass through AppendFixed6, which both the position functions and FormatModuleText use,
 * so they look the same everywhere. The functions share no state and can be called in any order.
 */
#include "kml/export/kml_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/utf8_letters.h"
#include "platform/xml/xml_characters.h"

namespace kml {

void AppendFixed6(std::string& out, double value) {
  std::array<char, 64> buffer{};
  // std::to_chars writes no terminator, so the end of the text is result.ptr: 139 becomes
  // "139.000000".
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
      // The argument's own type decides the output, not the letter: a number given for %s still
      // prints with six decimals.
      if (next->is_number) {
        AppendFixed6(out, next->number);
      } else {
        out.append(next->text);
      }
      ++next;
      ++i;
    } else {
      // Just the percent sign is copied; the next round copies the letter, so "%d", or a "%s"
      // without an argument left, stays readable.
      out.push_back(c);
    }
  }
  return out;
}

std::string FormatPosition(const Position& position) {
  std::string text;
  AppendVertex(text, position);
  // Takes off the CR LF that AppendVertex has just added.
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
  // The precision pads with zeros: value 0x12AB with alpha 0x80 gives "800012AB".
  std::snprintf(text, sizeof text, "%2.2X%6.6X", static_cast<unsigned>(alpha), static_cast<unsigned>(value & 0xFFFFFF));
  return text;
}

std::string XmlSafe(std::string_view utf8) { return kv::xml::XmlHoldable(utf8); }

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
  return std::string(kv::text::CutToLetters(utf8, limit));
}

}  // namespace kml
