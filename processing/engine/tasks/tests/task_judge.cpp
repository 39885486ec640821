#include "processing/engine/tasks/tests/task_judge.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);  // the judge reads the task as Latin-1
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Json(const TTaskTable& table) {
  std::string out = "[";
  for (size_t s = 0; s < table.size(); ++s) {
    out += (s ? ",\n[" : "[") + Json(table[s].first) + ", [";
    for (size_t k = 0; k < table[s].second.size(); ++k)
      out += (k ? ", [" : "[") + Json(table[s].second[k].first) + ", " + Json(table[s].second[k].second) + "]";
    out += "]]";
  }
  return out + "]\n";
}

}  // namespace

::testing::AssertionResult TaskAgreesWith(const std::string& text, const TTaskTable& table) {
  if (access(kPython, X_OK) != 0)
    return ::testing::AssertionFailure() << kPython << " is missing: the task judge needs it (install python3)";
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("task-judge-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path task = folder / "task.ini", expected = folder / "expected.json";
  std::ofstream(task, std::ios::binary) << text;
  std::ofstream(expected, std::ios::binary) << Json(table);
  const std::string command =
      std::string(kPython) + " '" + KV_TASK_JUDGE + "' '" + task.string() + "' '" + expected.string() + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot run " << command;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  fs::remove_all(folder);
  if (status != 0) return ::testing::AssertionFailure() << "the task judge says:\n" << output << "task:\n" << text;
  return ::testing::AssertionSuccess() << output;
}
