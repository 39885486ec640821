// A run folder as an RTK session makes it (mode 0700, the session's channel
// bound in it, the exported base and rover files with their navigation
// files), and the real rtk.eng run there as a child process. The tests of
// the program and of the processing engine's RTK session share it; the
// program is found at run time in the build's application folder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/proccore/rtk_current_file.h"
#include "platform/proccore/rtk_epoch_message.h"
#include "platform/proccore/tool_output.h"

namespace kv::rtkeng::testing {

inline constexpr const char* kRunId = "1A2F";

struct EngineOutcome {
  int exit_code = -1;
  std::vector<std::vector<uint8_t>> messages;  // as received, in order
  std::vector<EpochMessage> epochs;            // the decoded messages
  std::string log;                             // rtk.log
};

class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Ends with the separator, as the block holds it.
  const std::string& path() const { return path_; }
  // Copies the sample pair in as the raw-data export names them: the base
  // 0759 as "1.rxd"/"1.nav", the rover 3040 as "2.rxd"/"2.nav".
  void AddSamplePair();
  // A block naming the two files, with the session's defaults.
  CurrentBlock SampleBlock() const;
  void WriteBlock(const CurrentBlock& block) const;
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;

  // Binds the channel, runs rtk.eng to its end, reads every message;
  // `on_message` hears the count of messages read so far as they come.
  EngineOutcome RunEngine(bool bind_channel = true, std::function<void(size_t)> on_message = {}) const;

 private:
  std::string path_;
};

std::string SamplePath(const std::string& name);
std::string ReadWholeFile(const std::string& path);

// rnx2rtkp run directly on the original sample files in `folder`, with
// these configuration lines and the outputs options the engine also uses.
kvproccore::SolutionFile RunToolDirectly(const std::string& folder, const std::string& mode_lines);

}  // namespace kv::rtkeng::testing
