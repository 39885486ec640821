/*
 * Gather files observations under their ordered pair of end points, the first making the group and
 * later ones folding into it; CutChord is plain arithmetic on coordinates and shares no state with
 * the groups.
 */
#include "kml/map/vector_groups.h"

#include <algorithm>

namespace kml_map {

void TVectorGroups::Gather(IPropertyObject* first, IPropertyObject* second, const std::string& name,
                           const std::string& description, uint32_t colour, Pass pass) {
  const auto key = std::make_pair(first, second);
  auto found = groups_.find(key);
  if (found == groups_.end()) {
    TVectorGroup group;
    group.first = first;
    group.second = second;
    group.name = name;
    group.description = description;
    group.colours.push_back(colour);
    groups_.emplace(key, std::move(group));
    return;
  }
  TVectorGroup& group = found->second;
  // No line break goes in while the text is still empty, but an empty description that joins later
  // still adds one.
  if (!group.description.empty()) group.description += "\r\n";
  group.description += description;
  // The first observation of a pair returned above, so width stays 1 for it; a GPS one joining a
  // total-station group widens it too.
  if (pass == Pass::kGps) group.width = 2;
  if (std::find(group.colours.begin(), group.colours.end(), colour) == group.colours.end())
    group.colours.push_back(colour);
}

std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> CutChord(const std::array<double, 3>& a,
                                                                              const std::array<double, 3>& b,
                                                                              size_t pieces) {
  std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> out;
  if (pieces == 0) return out;
  out.reserve(pieces);
  // Neighbouring pieces ask for the same j, so their shared end is equal bit for bit. From 0 to 9
  // in 3 pieces, at(1) is 3 and at(3) is b's own 9.
  auto at = [&](size_t j) {
    std::array<double, 3> p{};
    for (int c = 0; c < 3; ++c) {
      // The last end is b itself, not a sum that rounding moves off it.
      p[c] = j == pieces ? b[c] : a[c] + static_cast<double>(j) * ((b[c] - a[c]) / static_cast<double>(pieces));
    }
    return p;
  };
  for (size_t j = 0; j < pieces; ++j) out.emplace_back(at(j), at(j + 1));
  return out;
}

}  // namespace kml_map
