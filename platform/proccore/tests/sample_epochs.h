// The sample rover file's own epoch times, from the fixture made from it
// (testdata/gnss/README.md), standing in for the raw-data library.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "platform/proccore/observation_facts.h"

namespace kvproccore::testing {

constexpr GpsNs kSampleDayNs = 9218LL * 86400 * 1000000000;  // 2005-04-02, GPS time

inline std::vector<GpsNs> Sample3040Epochs() {
  std::ifstream in(std::string(KV_TEST_DATA_DIR) + "/gnss/30400920-epochs.txt");
  std::vector<GpsNs> epochs;
  int hour = 0, minute = 0;
  char colon = 0;
  double second = 0;
  while (in >> hour >> colon >> minute >> colon >> second) {
    epochs.push_back(kSampleDayNs + (GpsNs(hour) * 3600 + minute * 60) * 1000000000 + GpsNs(second * 1e9 + 0.5));
  }
  return epochs;
}

// Answers the sample files from the fixture: 3040's epochs, L2 phase in
// both; any other file is unknown.
class SampleObservationFacts : public IObservationFacts {
 public:
  std::optional<ObservationFacts> Read(const std::string& file, std::string* error) override {
    ObservationFacts facts;
    facts.l2_phase = true;
    if (file.ends_with("30400920.05o")) {
      facts.epochs = Sample3040Epochs();
    } else if (!file.ends_with("07590920.05o")) {
      *error = file + " is not a sample file";
      return std::nullopt;
    }
    return facts;
  }
};

}  // namespace kvproccore::testing
