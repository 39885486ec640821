/*
 * Formats values for JSON and runs a Python script through the shell, turning its exit status into
 * a gtest assertion that carries whatever the script printed.
 */
#include "processing/results/dops/tests/python_judge.h"

#include <unistd.h>

#include <cstdio>

namespace kvresults::testing {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string JsonNumber(double v) {
  char text[64];
  // Seventeen significant digits bring a double back exactly when parsed.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string JsonXyz(const std::array<double, 3>& p) {
  return "[" + JsonNumber(p[0]) + ", " + JsonNumber(p[1]) + ", " + JsonNumber(p[2]) + "]";
}

::testing::AssertionResult PythonJudgeAgrees(const std::string& what, const std::string& script,
                                             const std::vector<std::string>& arguments) {
  if (access(kPython, X_OK) != 0)
    return ::testing::AssertionFailure() << kPython << " is missing: " << what << " needs it with numpy";
  std::string command = std::string(kPython) + " " + Quoted(script);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  // popen reads only standard output, so errors such as a Python traceback are merged into it.
  command += " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ::testing::AssertionFailure() << "cannot run " << command;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // Agreement rests on a zero exit status alone, not on the printed text.
  if (pclose(pipe) != 0) return ::testing::AssertionFailure() << what << " says:\n" << output;
  return ::testing::AssertionSuccess() << output;
}

}  // namespace kvresults::testing
