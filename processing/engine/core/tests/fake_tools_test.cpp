// The processing core run from the control window with stand-ins for
// rnx2rtkp (testdata/fake_rnx2rtkp): a missing tool, one that hangs until
// stopped, one that prints garbage, one that fails, and a wrapper that
// proves two sessions never run their cores at the same time.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rxd/rxd_file.h"
#include "platform/ui/prompt_script.h"
#include "processing/engine/core/control_window.h"
#include "processing/engine/core/core_execute.h"

namespace kvprocessing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path FakeTool(const char* name) { return fs::path(KV_FAKE_TOOLS_DIR) / name; }

// A file that cannot be opened gives an empty list, just like an empty file, so callers can poll a
// file that is not there yet.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The occupation records of a result file.
class OccupationRecords : public CRXDFile {
 public:
  bool MakeOccupation(const TRXDOccupation& record) override {
    records.push_back(record);
    return true;
  }
  std::vector<TRXDOccupation> records;
};

// A run folder with an observation file, and the raw-filter task of one
// occupation of it: the smallest task the core runs.
struct RunFolder {
  fs::path path;
  // mkdtemp writes the final name over the XXXXXX, which is why it gets the string's mutable
  // buffer. Each RunFolder thus has a directory of its own, and two of them can be in use at once.
  RunFolder() {
    std::string pattern = (fs::temp_directory_path() / "fake_tools_XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    std::ofstream(path / "1.rxd") << "not read by the stand-ins\n";
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  YString Task() const {
    const std::string folder = path.string() + "/";
    std::ostringstream t;
    t << "[JOB]\r\nName=fake\r\nRunRawFilterOnly=1\r\nResultPath=" << folder << "result.rxd\r\n"
      << "NumFiles=1\r\nNumPoints=0\r\nNumOccups=1\r\nEnginePath=static.eng\r\nRawSievePath=RawSieve.dll\r\n"
      << "\r\n[FILE:1]\r\nName=" << folder << "1.rxd\r\n"
      << "\r\n[OCCUP:1]\r\nName=o\r\nFile=1\r\nStart=9191:0\r\nEnd=9191:3570000\r\n";
    return t.str();
  }
  fs::path Result() const { return path / "result.rxd"; }
};

// The result starts at -1, which is neither the 0 of a loop that ended by itself nor the 1 of a
// stopped one, so an outcome that was never written fails the tests.
struct Execution {
  int32_t result = -1;
  std::vector<YString> statuses;
  int32_t progress = 0;
};

class FakeToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterControlWindowClass());
    kvui::ResetPromptScript();
    std::string pattern = (fs::temp_directory_path() / "fake_tool_state_XXXXXX").string();
    state_ = ::mkdtemp(pattern.data());
    setenv("KV_FAKE_TOOL_STATE", state_.c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so both variables are taken back before the
    // next test runs.
    unsetenv("KV_RNX2RTKP");
    unsetenv("KV_FAKE_TOOL_STATE");
    std::error_code ec;
    fs::remove_all(state_, ec);
    kvui::ResetPromptScript();
  }
  static void UseTool(const fs::path& tool) { setenv("KV_RNX2RTKP", tool.c_str(), 1); }

  // A session's Execute on a worker of its own.
  static Execution Execute(const YString& task, std::function<bool()> stop = [] { return false; }) {
    Execution e;
    TCoreSession session;
    session.stop_requested = std::move(stop);
    session.set_status = [&](const YString& text) { e.statuses.push_back(text); };
    session.set_progress = [&](int32_t p) { e.progress = p; };
    // The callbacks and the worker write to the local e by reference. Joining before the return
    // keeps those references valid and makes all the worker's writes visible to the caller.
    std::thread worker([&] { e.result = ExecuteCore(task, "RawFilter", "Occupation Filtering...", session); });
    worker.join();
    return e;
  }
  fs::path state_;
};

TEST_F(FakeToolsTest, AMissingToolIsReportedAndLeavesNoResultFile) {
  RunFolder run;
  // The path lies in the fresh state folder, where nothing creates such a file, so starting the
  // tool has to fail.
  UseTool(state_ / "no-such-rnx2rtkp");
  const Execution e = Execute(run.Task());
  EXPECT_EQ(e.result, 0) << "the loop ends by itself; the commit finds no result";
  EXPECT_EQ(e.progress, 100);
  const auto prompts = kvui::PromptTranscript();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "RunProcess failed");
  EXPECT_FALSE(fs::exists(run.Result()));
}

TEST_F(FakeToolsTest, AStopEndsAHangingToolWithinTwoSecondsAndLeavesNoResultFile) {
  RunFolder run;
  UseTool(FakeTool("hang.sh"));
  const fs::path pids = state_ / "pids";
  std::chrono::steady_clock::time_point stopped_at;
  const Execution e = Execute(run.Task(), [&] {
    // No stop is asked for until the tool has written its process id. Otherwise the stop could
    // arrive before the tool started, and the test would not show that a running one is ended.
    if (!fs::exists(pids) || Lines(pids).empty()) return false;
    // The predicate may be polled many times. Only the first positive answer sets the time, with
    // the default time point standing for "not yet", so the limits below count from the first
    // request.
    if (stopped_at == std::chrono::steady_clock::time_point{}) stopped_at = std::chrono::steady_clock::now();
    return true;
  });
  EXPECT_EQ(e.result, 1);
  ASSERT_EQ(Lines(pids).size(), 1u);
  const pid_t pid = std::stoi(Lines(pids)[0]);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() - stopped_at < 5s) std::this_thread::sleep_for(10ms);
  // Signal 0 delivers nothing and only asks whether the process exists. An ended child that nobody
  // has waited for still counts as existing, so this also shows that it was reaped. The loop above
  // gives up after five seconds, so a surviving tool fails the test instead of blocking it.
  EXPECT_NE(::kill(pid, 0), 0) << "the hanging tool still runs";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 2s);
  // A result file written late would escape an immediate check, so some time passes first.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(run.Result()));
}

TEST_F(FakeToolsTest, GarbageOutputAndAFailingToolGiveAnOccupationWithoutPosition) {
  for (const char* tool : {"garbage.sh", "exit1.sh"}) {
    SCOPED_TRACE(tool);
    // A new folder for each tool, so the second is not judged by the result file of the first.
    RunFolder run;
    UseTool(FakeTool(tool));
    const Execution e = Execute(run.Task());
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.progress, 100);
    OccupationRecords read;
    ASSERT_TRUE(read.Open(nullptr, run.Result().c_str()));
    ASSERT_TRUE(read.Parse());
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].number, 1);
    // The occupation is still recorded under its number; zeros in position and sigma are what
    // stands for a missing solution.
    EXPECT_EQ(read.records[0].position[0], 0.0);
    EXPECT_EQ(read.records[0].sigma[0], 0.0f);
  }
}

TEST_F(FakeToolsTest, TwoSessionsOnTwoThreadsRunTheirCoresOneAfterTheOther) {
  RunFolder first, second;
  UseTool(FakeTool("overlap.sh"));
  // Each thread writes only its own Execution, and both are read after the joins, so no lock is
  // needed.
  Execution a, b;
  std::thread ta([&] { a = Execute(first.Task()); });
  std::thread tb([&] { b = Execute(second.Task()); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.result, 0);
  EXPECT_EQ(b.result, 0);
  // Both tools must have run; without this count the absence of "overlaps" below would prove
  // nothing.
  EXPECT_EQ(Lines(state_ / "runs").size(), 2u);
  EXPECT_FALSE(fs::exists(state_ / "overlaps")) << "two cores ran at the same time";
  EXPECT_TRUE(fs::exists(first.Result()));
  EXPECT_TRUE(fs::exists(second.Result()));
  const auto waited = [](const Execution& e) {
    return std::find(e.statuses.begin(), e.statuses.end(), "Waiting for another processing to finish...") !=
           e.statuses.end();
  };
  // The inequality holds only when exactly one session waited, so it fails when both did as well
  // as when neither did.
  EXPECT_TRUE(waited(a) != waited(b)) << "the session that waited says so, the other does not";
}

}  // namespace
}  // namespace kvprocessing
