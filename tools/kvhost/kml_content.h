// Whether a KML file an export wrote holds anything to show. A KML writer
// writes its document, folders and styles whatever the job holds, so a
// file of no placemark (every point left out, nothing placed) looks like
// a result but shows nothing.
#pragma once

#include <optional>
#include <string>

namespace kvhost {

// True when the KML file at `path` holds a Placemark (a point, a line, a
// surface: every object a KML writer writes is one), false when it holds
// none; nothing when the file is no KML document (its root is not "kml")
// or cannot be read.
std::optional<bool> KmlHoldsAnObject(const std::string& path);

}  // namespace kvhost
