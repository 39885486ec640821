// What the engine is asked to do, read from the parameter block, and how
// rnx2rtkp is configured for it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/proccore/rtk_current_file.h"

namespace kv::rtkeng {

struct EngineJob {
  std::string base_file;   // slot 0
  std::string rover_file;  // slot 1
  SolutionMode mode = SolutionMode::kCarrierFixed;
  int frequencies = 2;
  bool glonass = false;
  double elevation_mask_deg = 5;
  // Latitude and longitude (degrees) and ellipsoidal height of the base
  // mark, when the block gives them; otherwise the tool averages the base
  // file's single positions.
  std::optional<std::array<double, 3>> base_mark_llh;
};

// Null with the reason in `error` when the block does not describe a job
// this engine can run: too few files, an unterminated or empty name, or an
// option outside its values.
std::optional<EngineJob> ReadEngineJob(const CurrentBlock& block, std::string* error);

// The tool's configuration, "key=value" in order. `base_antenna_llh` is the
// base antenna's position (degrees, degrees, metres) when the base position
// is given: the tool gets no antenna deltas, so it must be told where the
// antenna is, not where the mark is.
std::vector<std::pair<std::string, std::string>> ToolOptions(
    const EngineJob& job, const std::optional<std::array<double, 3>>& base_antenna_llh);

}  // namespace kv::rtkeng
