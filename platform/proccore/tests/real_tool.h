// Runs the real rnx2rtkp (Debian package rtklib) the way the core plans
// it, for tests that let the tool itself judge what the core hands it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/proccore/tool_config.h"

namespace kvproccore::testing {

inline std::string SampleFile(const std::string& name) { return std::string(KV_SAMPLES_DIR) + "/gnss/" + name; }

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tool on PATH; a test that needs it fails (never skips) without it.
inline std::string RealToolPath() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const auto candidate = std::filesystem::path(folder) / "rnx2rtkp";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  ADD_FAILURE() << "rnx2rtkp is not on PATH: install the Debian package rtklib (scripts/install-deps.sh)";
  return {};
}

struct ToolOutput {
  int status = -1;
  std::string pos;  // the solution file
  std::string err;  // standard error
};

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Writes the unit's configuration into `folder` and runs the tool there.
inline ToolOutput RunRealTool(const std::filesystem::path& folder, const std::string& unit_name, const ToolRun& run) {
  ToolOutput output;
  const std::string tool = RealToolPath();
  if (tool.empty()) return output;
  std::ofstream(folder / (unit_name + ".conf"), std::ios::binary) << run.ConfigurationText();
  std::string command = "cd " + ShellQuoted(folder.string()) + " && " + ShellQuoted(tool);
  for (const std::string& argument : run.arguments) command += " " + ShellQuoted(argument);
  command += " 2>" + ShellQuoted(unit_name + ".err");
  output.status = std::system(command.c_str());
  output.pos = ReadWholeFile(folder / (unit_name + ".pos"));
  output.err = ReadWholeFile(folder / (unit_name + ".err"));
  return output;
}

}  // namespace kvproccore::testing
