#include "processing/results/events/tests/numeric_judge.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string Number(double value) {
  if (!std::isfinite(value)) return "\"not finite\"";  // the judge then names the case
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Numbers(const std::vector<double>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + Number(values[i]);
  return out + "]";
}

}  // namespace

void TJsonCases::Begin(const std::string& kind) {
  if (!first_kind_) text_ += "],\n";
  text_ += (first_kind_ ? "{" : "") + std::string("\"") + kind + "\": [";
  first_kind_ = false;
  first_case_ = true;
}

void TJsonCases::Case() {
  text_ += first_case_ ? "\n{" : ",\n{";
  first_case_ = false;
  first_field_ = true;
}

void TJsonCases::Field(const std::string& name, double value) {
  text_ += (first_field_ ? "\"" : ", \"") + name + "\": " + Number(value);
  first_field_ = false;
}

void TJsonCases::Field(const std::string& name, const std::vector<double>& values) {
  text_ += (first_field_ ? "\"" : ", \"") + name + "\": " + Numbers(values);
  first_field_ = false;
}

void TJsonCases::Field(const std::string& name, const std::vector<std::vector<double>>& rows) {
  text_ += (first_field_ ? "\"" : ", \"") + name + "\": [";
  for (size_t r = 0; r < rows.size(); ++r) text_ += (r ? ", " : "") + Numbers(rows[r]);
  text_ += "]";
  first_field_ = false;
}

void TJsonCases::End() { text_ += "}"; }

std::string TJsonCases::Text() const { return first_kind_ ? "{}\n" : text_ + "]}\n"; }

::testing::AssertionResult NumpyAgrees(const TJsonCases& cases) {
  if (access(kPython, X_OK) != 0)
    return ::testing::AssertionFailure() << kPython << " is missing: the numeric judge needs it (install python3)";
  namespace fs = std::filesystem;
  static std::atomic<int> serial{0};
  const fs::path file = fs::temp_directory_path() /
                        ("numeric-judge-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".json");
  std::ofstream(file, std::ios::binary) << cases.Text();
  const std::string command = std::string(kPython) + " '" + KV_NUMERIC_JUDGE + "' '" + file.string() + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    fs::remove(file);
    return ::testing::AssertionFailure() << "cannot run " << command;
  }
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  fs::remove(file);
  if (status != 0) return ::testing::AssertionFailure() << "the numeric judge says:\n" << output;
  return ::testing::AssertionSuccess() << output;
}
