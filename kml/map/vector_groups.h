// Observations that join the same two points in the same direction share
// one vector placemark: their descriptions joined line by line, one piece
// of the line per distinct colour, and a wider line once a second GPS
// observation has joined.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/property_object.h"
#include "platform/com/com.h"

namespace kml_map {

struct TVectorGroup {
  ComPtr<IPropertyObject> first;
  ComPtr<IPropertyObject> second;
  std::string name;         // the first observation's name
  std::string description;  // its observations' descriptions, joined by CR LF
  uint32_t width = 1;
  std::vector<uint32_t> colours;  // distinct, in order of first appearance
};

class TVectorGroups {
 public:
  enum class Pass { kGps, kTotalStation };

  // Adds one observation from first to second. Only GPS observations widen
  // a group they join: a total-station observation repeats a measurement
  // that one line already shows.
  void Gather(IPropertyObject* first, IPropertyObject* second, const std::string& name,
              const std::string& description, uint32_t colour, Pass pass);

  // In the order of the end points' identities: stable within one run,
  // meaningless to the user.
  const std::map<std::pair<IPropertyObject*, IPropertyObject*>, TVectorGroup>& Groups() const { return groups_; }

 private:
  std::map<std::pair<IPropertyObject*, IPropertyObject*>, TVectorGroup> groups_;
};

// The equal pieces of the chord from a to b, one per colour: piece j runs
// from a + j (b - a) / k to a + (j + 1) (b - a) / k.
std::vector<std::pair<std::array<double, 3>, std::array<double, 3>>> CutChord(const std::array<double, 3>& a,
                                                                              const std::array<double, 3>& b,
                                                                              size_t pieces);

}  // namespace kml_map
