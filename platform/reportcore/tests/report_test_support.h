// What the report core's tests share: a private folder, files as bytes, and
// the outside programs that judge our output (run without a shell). A
// missing program fails its test with the Debian package to install.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kv::report::testing {

std::string TestData(const std::string& name);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string Utf16Le(const std::string& utf8);

struct ToolRun {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};
// Runs the program with the arguments in `folder` (the current folder when
// empty); exit code 127 when it cannot start.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& folder = {});
// Whether a program is on PATH.
bool HaveTool(const std::string& program);

}  // namespace kv::report::testing

// Fails (never skips) the test when a judge is not installed.
#define REQUIRE_TOOL(program, package)                                                              \
  if (!::kv::report::testing::HaveTool(program))                                                     \
  FAIL() << program << " is missing: install the Debian package " << package                       \
         << " (scripts/install-deps.sh)"
