// Units of work of a task: one run of the tool each. A static or
// stop-and-go task makes one unit per vector, a kinematic one per fan, a
// raw-filter task one per occupation. Units are listed in the order their
// records go into the result file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/proccore/result_records.h"
#include "platform/proccore/task.h"

namespace kvproccore {

enum class UnitKind { kVector, kFan, kOccupation };

struct WorkUnit {
  UnitKind kind = UnitKind::kVector;
  int number = 0;  // vector, fan or occupation number of the task
  std::string rover_file;
  std::string base_file;  // empty for a raw-filter occupation
  std::array<double, 3> rover_offset_neu{};
  std::array<double, 3> base_offset_neu{};
  std::optional<std::array<double, 3>> base_position;  // the base point's, when the task gives it
  std::optional<double> length_m;                      // between both points, when both are known
  GpsMs start = 0;                                     // first and last epoch to process
  GpsMs end = 0;
  // Failure bits (kNoRelativeSolution, ...) when the unit cannot run at all.
  uint32_t failure = 0;
  // Said in message records before the unit's results.
  std::vector<std::string> messages;

  // "vector-1", "fan-2", "occup-3": the names of the unit's files.
  std::string Name() const;
};

std::vector<WorkUnit> MakeWorkUnits(const Task& task);

}  // namespace kvproccore
