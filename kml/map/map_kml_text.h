// The texts of the map-view writer beyond the shared KML conventions
// (kml/export/kml_text.h): time spans and the module's formats filled
// without printf.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/objcore/gps_time.h"

namespace kml_map {

// The end of a span that starts at `start`; past the 32-bit range, its
// last second.
TGPSTimeNS EndOfSpan(const TGPSTimeNS& start, const TGPSTimeNS& span);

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

}  // namespace kml_map
