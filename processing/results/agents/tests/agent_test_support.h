// What the agents' tests share: small RINEX 2.11 observation files (GPS
// satellites G01 on, seen at every epoch; a kinematic file starts with the
// event "start moving antenna", so its import is one kinematic
// occupation) and the members of an object's set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/framework/wrappers.h"

namespace kvresults::testing {

// Epochs in milliseconds after 2005-04-02 00:00:00 GPS time.
inline std::string ObservationRinex(const std::string& marker, uint32_t interval_ms,
                                    const std::vector<int64_t>& epochs, bool kinematic, int satellites = 5) {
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
  if (kinematic && !epochs.empty()) text += time(epochs.front()) + "  2  0\n";
  for (int64_t ms : epochs) {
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
  return text;
}

// The members of `o`'s property `id` (of class `clsid` when given).
inline std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id, const GUID* clsid = nullptr) {
  TComPropertyObjectSet set(o, id, clsid);
  std::vector<ComPtr<IPropertyObject>> out;
  for (uint32_t i = 0; i < set.count(); ++i) out.emplace_back(set.get_at(i).get());
  return out;
}

}  // namespace kvresults::testing
