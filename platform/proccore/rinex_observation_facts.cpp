#include "platform/proccore/rinex_observation_facts.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/gnssraw/rinex_store.h"

namespace kvproccore {

namespace {

// Observation files of a run are exports of a job's raw data, well below
// this; a larger file is no such export.
constexpr std::streamoff kMaxFileBytes = std::streamoff{1} << 30;

}  // namespace

std::optional<ObservationFacts> RinexObservationFacts::Read(const std::string& observation_file,
                                                             std::string* error) {
  std::ifstream in(observation_file, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot read " + observation_file;
    return std::nullopt;
  }
  if (in.tellg() > kMaxFileBytes) {
    *error = observation_file + " is larger than 1 GiB";
    return std::nullopt;
  }
  in.seekg(0);
  std::ostringstream text;
  text << in.rdbuf();
  kv::gnssraw::RinexSource source;
  source.observation = {observation_file, text.str()};
  // One parse per file per process: every unit of every run naming the same
  // file shares the store.
  const auto outcome = kv::gnssraw::SharedRinexStore(source);
  if (!outcome->store) {
    *error = outcome->refusal;
    return std::nullopt;
  }
  ObservationFacts facts;
  facts.epochs.reserve(outcome->store->epochs.size());
  facts.most_satellites = 0;
  for (const auto& epoch : outcome->store->epochs) {
    facts.epochs.push_back(epoch.time.seconds * 1'000'000'000 + epoch.time.nanoseconds);
    facts.most_satellites = std::max<int>(*facts.most_satellites, epoch.satelliteCount);
  }
  for (const auto& [system, types] : outcome->store->header.observationTypes)
    for (const std::string& type : types)
      if (type.starts_with("L2")) facts.l2_phase = true;
  return facts;
}

}  // namespace kvproccore
