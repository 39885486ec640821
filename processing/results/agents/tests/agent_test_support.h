// What the agents' tests share: small RINEX 2.11 observation files (GPS
// satellites G01 on, seen at every epoch, in static and kinematic
// segments) and the members of an object's set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/framework/wrappers.h"

namespace kvresults::testing {

// One stretch of a file: on a marker (a static occupation) or, with an
// empty marker, moving (a kinematic one). Epochs in milliseconds after
// 2005-04-02 00:00:00 GPS time.
struct TRinexSegment {
  std::string marker;
  std::vector<int64_t> epochs;
};

// A file of segments: the first on the header's marker, the next ones
// started by the events "new site" (with its MARKER NAME line) and "start
// moving antenna".
inline std::string SegmentedRinex(const std::string& marker, uint32_t interval_ms,
                                  const std::vector<TRinexSegment>& segments, int satellites = 5) {
  auto line = [](std::string content, const std::string& label) {
    content.resize(60, ' ');
    return content + label + "\n";
  };
  auto time = [](int64_t ms) {
    char field[64];
    std::snprintf(field, sizeof field, " 05  4  2 %2d %2d%11.7f", int(ms / 3600000), int(ms / 60000 % 60),
                  double(ms % 60000) / 1000.0);
    return std::string(field);
  };
  char buffer[64];
  std::string text = line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE") +
                     line(marker, "MARKER NAME") + line("     1    C1", "# / TYPES OF OBSERV");
  std::snprintf(buffer, sizeof buffer, "%10.3f", interval_ms / 1000.0);
  text += line(buffer, "INTERVAL") + line("", "END OF HEADER");
  for (size_t k = 0; k < segments.size(); ++k) {
    const TRinexSegment& segment = segments[k];
    if (segment.epochs.empty()) continue;
    if (segment.marker.empty())
      text += time(segment.epochs.front()) + "  2  0\n";
    else if (k > 0)
      text += time(segment.epochs.front()) + "  3  1\n" + line(segment.marker, "MARKER NAME");
    for (int64_t ms : segment.epochs) {
      text += time(ms);
      std::snprintf(buffer, sizeof buffer, "  0%3d", satellites);
      text += buffer;
      for (int s = 1; s <= satellites; ++s) {
        std::snprintf(buffer, sizeof buffer, "G%02d", s);
        text += buffer;
      }
      text += "\n";
      for (int s = 1; s <= satellites; ++s) text += "  2" + std::to_string(4767686 + s) + ".375\n";
    }
  }
  return text;
}

// A file of one segment, static on the marker or kinematic.
inline std::string ObservationRinex(const std::string& marker, uint32_t interval_ms,
                                    const std::vector<int64_t>& epochs, bool kinematic, int satellites = 5) {
  return SegmentedRinex(marker, interval_ms, {{kinematic ? "" : marker, epochs}}, satellites);
}

// The members of `o`'s property `id` (of class `clsid` when given).
inline std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id, const GUID* clsid = nullptr) {
  TComPropertyObjectSet set(o, id, clsid);
  std::vector<ComPtr<IPropertyObject>> out;
  for (uint32_t i = 0; i < set.count(); ++i) out.emplace_back(set.get_at(i).get());
  return out;
}

}  // namespace kvresults::testing
