/*
 * Gets reference coordinates by running PROJ's command-line tools in a shell and parsing what they
 * print. Both runners share RunFilter, which pipes one line of three numbers into the tool and
 * reads one line back. A failure at any step gives an empty optional, so callers must test the
 * result before using it.
 */
#include "platform/geo/tests/cct_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace geo_test {

bool HaveCct() { return std::system("command -v cct >/dev/null 2>&1") == 0; }

namespace {

std::optional<std::array<double, 3>> RunFilter(const std::string& tool, const std::array<double, 3>& input) {
  char values[160];
  std::snprintf(values, sizeof(values), "%.12f %.12f %.6f", input[0], input[1], input[2]);
  const std::string command = "echo '" + std::string(values) + "' | " + tool;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char output[256] = {};
  const bool read = std::fgets(output, sizeof(output), pipe) != nullptr;
  // The pipe is closed before the read result is looked at, so the process is waited for even when
  // it printed nothing. The status is that of the tool, the last command in the pipeline.
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  std::istringstream line(output);
  std::array<double, 3> result{};
  if (!(line >> result[0] >> result[1] >> result[2])) return std::nullopt;
  return result;
}

}  // namespace

std::optional<std::array<double, 3>> RunCct(const std::string& operation, const std::array<double, 3>& input) {
  return RunFilter("cct -d 9 " + operation, input);
}

bool HaveCs2cs() { return std::system("command -v cs2cs >/dev/null 2>&1") == 0; }

std::optional<std::array<double, 3>> RunCs2cs(const std::string& arguments, const std::array<double, 3>& input) {
  return RunFilter("cs2cs -f %.6f " + arguments, input);
}

}  // namespace geo_test
