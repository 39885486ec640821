// The text conventions every KML writer follows: positions with six
// decimals, colours as KML's aabbggrr, texts cleaned of what XML 1.0 cannot
// hold, descriptions escaped for the viewer's HTML and kept within their
// limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kml {

// A WGS84 position as the writers place it: decimal degrees and metres.
struct Position {
  double longitude = 0;
  double latitude = 0;
  double height = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// "%f,%f,%f" of longitude, latitude and height.
std::string FormatPosition(const Position& position);
// The same followed by CR LF: one vertex of a polyline's coordinates.
void AppendVertex(std::string& coordinates, const Position& position);

// A 24-bit colour value (red in the low byte) as KML's eight hex digits
// aabbggrr, alpha first: "FF0000FF" is opaque red.
std::string Color(uint32_t value, uint8_t alpha = 0xFF);

// The text with every character XML 1.0 cannot hold dropped: control
// characters but tab, CR and LF, lone surrogates and bytes that are no
// UTF-8, U+FFFE and U+FFFF.
std::string XmlSafe(std::string_view utf8);
// &, < and > as entities: the viewer shows descriptions as HTML.
std::string HtmlEscaped(std::string_view text);
// At most `limit` characters, cut between characters.
std::string LimitCharacters(std::string_view utf8, size_t limit);

// The description limit of the writers (their 1024-character buffer less
// its terminator).
inline constexpr size_t kDescriptionLimit = 1023;

}  // namespace kml
