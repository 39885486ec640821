// What the core needs to know of an observation file before and after a
// run of the tool: the file's own epoch times (solutions are placed at them)
// and whether it carries L2 carrier phase. The raw-data library answers it;
// the core reads no RINEX itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvproccore {

// GPS time in nanoseconds since 1980-01-06 00:00:00.
using GpsNs = int64_t;

struct ObservationFacts {
  std::vector<GpsNs> epochs;  // in time order
  bool l2_phase = false;
  // The most satellites one epoch holds; unset when not known. Below four
  // no epoch gives a position.
  std::optional<int> most_satellites;
};

class IObservationFacts {
 public:
  virtual ~IObservationFacts() = default;
  // Null with the reason in `error` when the file cannot be read. Called
  // from the core's worker threads, several at once.
  virtual std::optional<ObservationFacts> Read(const std::string& observation_file, std::string* error) = 0;
};

}  // namespace kvproccore
