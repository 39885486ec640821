// How one unit of work is handed to RTKLIB's rnx2rtkp (the packaged 2.4.3):
// its configuration file and its command line. Every value is spelled the
// way that version reads it; an unknown value would silently fall back to
// its default, so the configuration also asks the tool to echo the options
// it took into its output header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/proccore/task.h"
#include "platform/proccore/work_units.h"

namespace kvproccore {

// What the unit's data tells the configuration.
struct UnitData {
  bool rover_l2_phase = false;
  bool base_l2_phase = false;
  std::vector<std::string> navigation_files;  // beside the rover's and the base's files
};

struct ToolRun {
  // When not 0 the unit is not run: its records carry these failure bits.
  uint32_t failure = 0;
  std::vector<std::string> messages;
  std::vector<std::pair<std::string, std::string>> options;  // the configuration, in order
  // The arguments after the program, for a run in the unit's run folder:
  // "-k <name>.conf -o <name>.pos -ts .. -te .. rover base navigation...".
  std::vector<std::string> arguments;
  // Code-differential fans: rays whose position error exceeds this are not
  // solved (0 for no limit).
  double max_ray_rms = 0;

  // "key=value" lines.
  std::string ConfigurationText() const;
};

ToolRun PlanToolRun(const TaskJob& job, const WorkUnit& unit, const UnitData& data);

// Navigation files beside an observation file: the same name with ".nav" and
// ".gnav" (as the raw-data export writes them), and for a RINEX 2 short name
// ending in "o" the same name ending in "n" and "g"; those that exist.
std::vector<std::string> NavigationFilesBeside(const std::string& observation_file);

// Whether any navigation file holds a record after its header.
bool NavigationFilesHoldRecords(const std::vector<std::string>& files);

// "yyyy/mm/dd" and "hh:mm:ss.sss" of a GPS time, as -ts and -te take it.
std::pair<std::string, std::string> ToolTime(GpsMs time);

}  // namespace kvproccore
