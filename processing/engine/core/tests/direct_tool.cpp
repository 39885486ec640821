/*
 * Reruns the positioning tool from the argument list kept in a run folder and reads its solution
 * file back as offsets from the reference position. RunToolAsTheCoreDid picks the "vector-" unit
 * and passes it to RunUnitAsTheCoreDid, which swaps input paths, redirects the output, runs the
 * command through the shell and parses the result. An empty optional means the run could not be
 * repeated, an empty vector that it ran but gave no readable solution line.
 */
#include "processing/engine/core/tests/direct_tool.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kvprocessing::testing {

namespace fs = std::filesystem;

std::optional<std::vector<DirectEpoch>> RunUnitAsTheCoreDid(const fs::path& folder, const std::string& unit,
                                                            const std::map<std::string, fs::path>& files) {
  std::ifstream in(folder / (unit + ".cmd"));
  if (!in) return std::nullopt;
  std::vector<std::string> args;
  size_t replaced = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto replacement = files.find(fs::path(line).filename().string());
    std::error_code ec;
    // A matching file name is not enough: the argument must also lie in the run folder itself.
    // With the error code, a parent path that cannot be resolved counts as no match instead of
    // throwing.
    const bool in_folder = replacement != files.end() && fs::equivalent(fs::path(line).parent_path(), folder, ec);
    args.push_back(in_folder ? replacement->second.string() : line);
    replaced += in_folder;
  }
  // Every file asked for must have stood in the command line.
  if (replaced != files.size()) return std::nullopt;
  const fs::path output = folder / ("direct-" + unit + ".pos");
  // The bound i + 1 keeps a trailing "-o" without a value from writing past the end.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-o") args[i + 1] = output.string();
  std::string command = "cd '" + folder.string() + "' &&";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;

  std::ifstream pos(output);
  std::array<double, 3> reference{};
  std::vector<DirectEpoch> epochs;
  for (std::string line; std::getline(pos, line);) {
    if (line.rfind("% ref pos", 0) == 0) {
      std::istringstream values(line.substr(line.find(':') + 1));
      values >> reference[0] >> reference[1] >> reference[2];
      continue;
    }
    if (line.empty() || line[0] == '%') continue;
    std::istringstream values(line);
    std::string week;
    std::array<double, 3> xyz{};
    DirectEpoch e;
    if (values >> week >> e.time_of_week >> xyz[0] >> xyz[1] >> xyz[2] >> e.quality) {
      // With x = 100.5 and a reference of 100.0 the delta is 0.5. The reference stays zero until
      // its header line is read, so that line has to come before the solutions.
      for (int k = 0; k < 3; ++k) e.delta[k] = xyz[k] - reference[k];
      epochs.push_back(e);
    }
  }
  return epochs;
}

std::optional<DirectSolution> RunToolAsTheCoreDid(const fs::path& folder,
                                                  const std::map<std::string, fs::path>& files) {
  fs::path cmd;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".cmd" && entry.path().filename().string().rfind("vector-", 0) == 0) cmd = entry.path();
  if (cmd.empty()) return std::nullopt;
  const auto epochs = RunUnitAsTheCoreDid(folder, cmd.stem().string(), files);
  if (!epochs || epochs->empty()) return std::nullopt;
  return DirectSolution{epochs->back().delta, epochs->back().quality};
}

}  // namespace kvprocessing::testing
