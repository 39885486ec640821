// rnx2rtkp run again, directly, with the command line and configuration the
// processing core kept for the static unit of a run folder: the judge of
// what a processing session or run made of the same data.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kvprocessing::testing {

// The tool's last solution less its reference position, and its quality
// flag (1 fixed).
struct DirectSolution {
  std::array<double, 3> delta{};
  int quality = 0;
};

// Runs the kept static unit in `folder`. `files` replaces arguments that
// name a file of the run folder (by file name, e.g. "1.rxd") with another
// path, so the tool reads the original observation and navigation files;
// nothing is answered when one of them is not in the command line.
std::optional<DirectSolution> RunToolAsTheCoreDid(const std::filesystem::path& folder,
                                                  const std::map<std::string, std::filesystem::path>& files = {});

}  // namespace kvprocessing::testing
