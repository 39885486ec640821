#include "platform/proccore/tests/rtk_engine_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/child_process.h"
#include "platform/process/datagram_channel.h"
#include "platform/proccore/proccore.h"

namespace kv::rtkeng::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The tool takes about a second on the sample pair; a hung engine fails
// the test instead of hanging it.
constexpr auto kEngineTimeLimit = 120s;

}  // namespace

std::string SamplePath(const std::string& name) { return std::string(KV_SAMPLES_DIR) + "/gnss/" + name; }

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

RunFolder::RunFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rtkeng-XXXXXX";
  // mkdtemp makes the folder with mode 0700, as the channel asks.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a run folder from " << pattern;
  path_ = pattern + "/";
}

RunFolder::~RunFolder() {
  std::error_code ec;
  if (!::testing::Test::HasFailure()) fs::remove_all(path_, ec);
}

void RunFolder::AddSamplePair() {
  for (const auto& [from, to] : {std::pair{"07590920.05o", "1.rxd"}, std::pair{"07590920.05n", "1.nav"},
                                 std::pair{"30400920.05o", "2.rxd"}, std::pair{"30400920.05n", "2.nav"}}) {
    fs::copy_file(SamplePath(from), path_ + to, fs::copy_options::overwrite_existing);
  }
}

CurrentBlock RunFolder::SampleBlock() const {
  CurrentBlock block;
  EXPECT_TRUE(block.SetInputFile(0, path_ + "1.rxd"));
  EXPECT_TRUE(block.SetInputFile(1, path_ + "2.rxd"));
  block.SetInputCount(2);
  EXPECT_TRUE(block.SetRunFolder(path_));
  block.SetGlonass(false);
  block.SetElevationMask(15);
  return block;
}

void RunFolder::WriteBlock(const CurrentBlock& block) const {
  std::string error;
  ASSERT_TRUE(WriteCurrentFile(path_ + kCurrentFileName, block, &error)) << error;
}

void RunFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream(path_ + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string RunFolder::ReadFile(const std::string& name) const { return ReadWholeFile(path_ + name); }

EngineOutcome RunFolder::RunEngine(bool bind_channel, std::function<void(size_t)> on_message) const {
  EngineOutcome outcome;
  kv::process::DatagramChannel channel;
  std::string error;
  if (bind_channel) {
    EXPECT_TRUE(channel.Bind(path_ + "Shell" + kRunId, &error)) << error;
  }

  kv::process::SpawnOptions options;
  options.argv = {std::string(KV_BUILD_APP_DIR) + "/rtk.eng", "A", std::string("N") + kRunId};
  options.current_folder = path_;
  kv::process::ChildProcess engine;
  if (!engine.Start(options, &error)) {
    ADD_FAILURE() << error;
    return outcome;
  }
  // The session reads while the engine runs: a full channel holds the
  // engine back.
  auto drain = [&] {
    std::vector<uint8_t> buffer(4096);
    while (channel.is_open()) {
      const auto got = channel.Read(buffer.data(), buffer.size());
      if (got.status != kv::process::DatagramChannel::ReadResult::kRead) break;
      outcome.messages.emplace_back(buffer.begin(), buffer.begin() + std::ptrdiff_t(got.size));
      if (on_message) on_message(outcome.messages.size());
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + kEngineTimeLimit;
  while (!engine.HasExited(10ms)) {
    drain();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "rtk.eng did not end within " << kEngineTimeLimit.count() << " s";
      engine.Terminate();
      break;
    }
  }
  drain();
  outcome.exit_code = engine.exit_code();
  for (const auto& message : outcome.messages) {
    if (auto epoch = DecodeEpochMessage(message)) outcome.epochs.push_back(*epoch);
  }
  outcome.log = ReadFile("rtk.log");
  return outcome;
}

kvproccore::SolutionFile RunToolDirectly(const std::string& folder, const std::string& mode_lines) {
  const std::string tool = kvproccore::FindTool();
  if (tool.empty()) {
    ADD_FAILURE() << "rnx2rtkp is not on PATH (install the Debian package rtklib)";
    return {};
  }
  std::ofstream(folder + "direct.conf") << mode_lines
                                         << "pos1-elmask=15\npos1-navsys=1\npos1-sateph=brdc\npos1-ionoopt=brdc\n"
                                            "pos1-tropopt=saas\npos2-gloarmode=off\nout-solformat=xyz\n"
                                            "out-outhead=on\nout-outopt=on\nout-timesys=gpst\nout-timeform=tow\n"
                                            "out-timendec=3\nant2-postype=single\n";
  kv::process::SpawnOptions options;
  options.argv = {tool,
                  "-k",
                  "direct.conf",
                  "-o",
                  "direct.pos",
                  SamplePath("30400920.05o"),
                  SamplePath("07590920.05o"),
                  SamplePath("30400920.05n"),
                  SamplePath("07590920.05n")};
  options.current_folder = folder;
  options.stdout_file = options.stderr_file = folder + "direct.err";
  kv::process::ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) {
    ADD_FAILURE() << error;
    return {};
  }
  EXPECT_TRUE(child.HasExited(kEngineTimeLimit));
  EXPECT_EQ(child.exit_code(), 0) << ReadWholeFile(folder + "direct.err");
  return kvproccore::ReadSolutionFile(ReadWholeFile(folder + "direct.pos"));
}

}  // namespace kv::rtkeng::testing
