// The observation facts the core needs, read by the raw-data library from
// the files the task names (exported RINEX text, whatever its extension).
#pragma once

#include "platform/proccore/observation_facts.h"

namespace kvproccore {

class RinexObservationFacts final : public IObservationFacts {
 public:
  std::optional<ObservationFacts> Read(const std::string& observation_file, std::string* error) override;
};

}  // namespace kvproccore
