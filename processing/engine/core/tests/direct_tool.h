// rnx2rtkp run again, directly, with the command line and configuration the
// processing core kept for a unit of a run folder: the judge of what a
// processing session or run made of the same data.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvprocessing::testing {

// The tool's last solution less its reference position, and its quality
// flag (1 fixed).
struct DirectSolution {
  std::array<double, 3> delta{};
  int quality = 0;
};

// One solution line of the tool: its GPS time of week as printed (the
// tool's clock-corrected time), the position less the reference position,
// and the quality flag (1 fixed, 2 float, 5 single).
struct DirectEpoch {
  double time_of_week = 0;
  std::array<double, 3> delta{};
  int quality = 0;
};

// Runs the kept unit `unit` ("vector-1", "fan-1", ...) in `folder`. `files`
// replaces arguments that name a file of the run folder (by file name, e.g.
// "1.nav") with another path, so the tool reads the original observation
// and navigation files; nothing is answered when one of them is not in the
// command line or the tool fails.
std::optional<std::vector<DirectEpoch>> RunUnitAsTheCoreDid(const std::filesystem::path& folder,
                                                            const std::string& unit,
                                                            const std::map<std::string, std::filesystem::path>& files);

// Runs the kept static unit in `folder` and answers its last solution.
std::optional<DirectSolution> RunToolAsTheCoreDid(const std::filesystem::path& folder,
                                                  const std::map<std::string, std::filesystem::path>& files = {});

}  // namespace kvprocessing::testing
