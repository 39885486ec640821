// The text conventions every KML writer follows: positions with six
// decimals, colours as KML's aabbggrr, texts cleaned of what XML 1.0 cannot
// hold, descriptions escaped for the viewer's HTML and kept within their
// limit.
#pragma once

#include <cstdint>
#include <initializer_list>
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

// A number with six decimals and a full stop, whatever the process locale.
void AppendFixed6(std::string& out, double value);

// Fills a format of the module's string table: each %s takes the next text,
// each %f the next number (six decimals, a full stop); %% is a percent
// sign. Anything else is copied as it stands, so a translated string can
// never make the writer read past its arguments.
struct TFormatArg {
  TFormatArg(std::string_view text) : text(text) {}   // NOLINT(google-explicit-constructor)
  TFormatArg(const std::string& text) : text(text) {}  // NOLINT(google-explicit-constructor)
  TFormatArg(const char* text) : text(text) {}         // NOLINT(google-explicit-constructor)
  TFormatArg(double number) : number(number), is_number(true) {}  // NOLINT(google-explicit-constructor)
  std::string_view text;
  double number = 0;
  bool is_number = false;
};
std::string FormatModuleText(std::string_view format, std::initializer_list<TFormatArg> args);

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
