// The texts of the map-view writer beyond the shared KML conventions
// (kml/export/kml_text.h): time spans and the module's formats filled
// without printf.
#pragma once

#include <string>
#include <string_view>

#include "kml/export/kml_text.h"
#include "platform/objcore/gps_time.h"

namespace kml_map {

// The end of a span that starts at `start`; past the 32-bit range, its
// last second.
TGPSTimeNS EndOfSpan(const TGPSTimeNS& start, const TGPSTimeNS& span);

// The module formats are filled by the shared KML text rules.
using kml::FormatModuleText;
using kml::TFormatArg;

}  // namespace kml_map
