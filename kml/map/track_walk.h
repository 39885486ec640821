// The walk along a kinematic track's epochs: the track is drawn as pieces
// of one colour each, following the solution state of every epoch, and each
// epoch that has a ray gets a time-stamped track point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/com/com.h"

namespace kml_map {

struct TTrackEpoch {
  uint16_t state = 0;    // element i of 60; an element never written counts as 0
  bool flagged_red = false;  // element i of 116; never written counts as false
  // The vertex text of the epoch's point, when it has one with a position.
  std::optional<std::string> vertex;
};

class ITrackWalkSink {
 public:
  virtual HRESULT WriteSegment(const std::string& coordinates, uint32_t colour) = 0;
  // Track point of ray `ray_index` at the vertex; S_FALSE (no valid time)
  // counts as written.
  virtual HRESULT WriteTrackPoint(size_t ray_index, const std::string& vertex) = 0;

 protected:
  ~ITrackWalkSink() = default;
};

// An epoch whose state has all four bits 0xF0 set is left out entirely.
inline constexpr uint16_t kSkippedEpochState = 0xF0;

// Walks epochs 0 .. epoch_count - 1 (epoch(i) tells each), with rays
// 0 .. ray_count - 1. A new piece starts at the first vertex of a new
// colour; a piece of a single vertex is not drawn, its vertex starts the
// next piece. The walk ends at the first epoch without a ray, whose vertex
// still ends the last piece. The first failure of the sink is the result.
HRESULT WalkTrack(size_t epoch_count, const std::function<TTrackEpoch(size_t)>& epoch, size_t ray_count,
                  uint8_t kind_bits, ITrackWalkSink& sink);

}  // namespace kml_map
