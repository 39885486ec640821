// Sample files, temporary folders and the outside RTKLIB tools for the
// raw-data tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/gnssraw/rinex_store.h"

namespace kv::gnssraw::testing {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);

std::filesystem::path SamplePath(const std::string& name);    // samples/gnss/
std::filesystem::path TestDataPath(const std::string& name);  // testdata/gnss/
NamedText Sample(const std::string& name);
NamedText TestData(const std::string& name);

// The store of a source that must read; fails the test otherwise.
std::shared_ptr<const RinexStore> MustRead(const RinexSource& source);
std::shared_ptr<const RinexStore> Station0759();
std::shared_ptr<const RinexStore> Station3040();

// True when some message names `line` and contains `words`.
bool HasMessage(const std::vector<ParseMessage>& messages, uint32_t line, const std::string& words);

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The full path of an outside program; the test fails (it does not skip)
// when the program is missing, since CI installs it.
std::string RequireTool(const std::string& name);
// Runs a program with arguments in `folder`; its standard output and error
// go to `log`. Answers the exit code.
int RunTool(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
            const std::filesystem::path& log);

// Everything after the END OF HEADER line.
std::string BodyAfterHeader(const std::string& text);

}  // namespace kv::gnssraw::testing
