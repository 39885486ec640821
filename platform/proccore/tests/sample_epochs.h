// The sample rover file's own epoch times, read by the raw-data library.
#pragma once

#include <string>
#include <vector>

#include "platform/proccore/rinex_observation_facts.h"

namespace kvproccore::testing {

constexpr GpsNs kSampleDayNs = 9218LL * 86400 * 1000000000;  // 2005-04-02, GPS time

inline std::vector<GpsNs> Sample3040Epochs() {
  std::string error;
  auto facts = RinexObservationFacts().Read(std::string(KV_SAMPLES_DIR) + "/gnss/30400920.05o", &error);
  return facts ? facts->epochs : std::vector<GpsNs>{};
}

}  // namespace kvproccore::testing
