// kvhost on a job large enough to take a while: its progress when standard
// error is no terminal, and a stop signal in the middle of a save.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::ReadWholeFile;
using kvhost_test::Scratch;

// Enough points that a save under the sanitizers takes a good part of a
// second, few enough to keep the test quick.
constexpr int kPoints = 3000;

class KvhostLargeJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    std::string points;
    for (int i = 1; i <= kPoints; ++i) points += " --point P" + std::to_string(i) + (i % 2 ? ",Roads" : "");
    const Outcome made = scratch_->Run("--quiet project new large.kvp --layer Roads" + points);
    ASSERT_EQ(made.exit_code, 0) << made.err;
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  struct ProgressLine {
    std::string status;
    int percent;
  };
  // The "kvhost: STATUS: N%" lines of standard error.
  static std::vector<ProgressLine> ProgressLines(const std::string& err) {
    std::vector<ProgressLine> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      const size_t colon = line.rfind(": ");
      if (line.rfind("kvhost: ", 0) != 0 || line.back() != '%' || colon == std::string::npos) continue;
      lines.push_back({line.substr(8, colon - 8), std::stoi(line.substr(colon + 2))});
    }
    return lines;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostLargeJob::scratch_;

TEST_F(KvhostLargeJob, ShowsPlainProgressLinesWhenStandardErrorIsNoTerminal) {
  const Outcome o = scratch_->Run("import --filter Korvel.KVProjectImportFilter large.kvp --save imported.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err;
  const std::vector<ProgressLine> lines = ProgressLines(o.err);
  ASSERT_FALSE(lines.empty()) << o.err;
  // Each piece of work starts with a line of its own, then one line per
  // tenth passed, and ends at 100 %.
  std::vector<std::string> statuses;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool first = i == 0 || lines[i].status != lines[i - 1].status;
    if (first) {
      statuses.push_back(lines[i].status);
    } else {
      EXPECT_GT(lines[i].percent / 10, lines[i - 1].percent / 10) << o.err;
    }
    const bool last = i + 1 == lines.size() || lines[i + 1].status != lines[i].status;
    if (last) {
      EXPECT_EQ(lines[i].percent, 100) << lines[i].status << "\n" << o.err;
    }
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{"Importing large.kvp", "Saving imported.kvp"})) << o.err;
  // Standard output is what it is without progress.
  EXPECT_FALSE(Has(o.out, "%")) << o.out;
  EXPECT_TRUE(Has(o.out, "Added: 2 Layer, 3000 Point\n")) << o.out;
  EXPECT_EQ(scratch_->Run("--quiet import --filter Korvel.KVProjectImportFilter large.kvp --save quiet.kvp").err, "");
}

TEST_F(KvhostLargeJob, ASignalDuringASaveLeavesTheOldFileAndNoTemporaryFile) {
  const std::string target = scratch_->Path("copy.kvp");
  ASSERT_EQ(scratch_->Run("--quiet project new copy.kvp --point Old").exit_code, 0);
  const std::string old_bytes = ReadWholeFile(target);

  std::unique_ptr<kvhost_test::Child> child = scratch_->Start("project save large.kvp copy.kvp --force");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->WaitForError("kvhost: Saving copy.kvp", 60)) << child->err();
  ::kill(child->pid(), SIGTERM);
  const Outcome o = child->Finish();
  EXPECT_EQ(o.exit_code, 130) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: stopped by SIGTERM\n")) << o.err;
  EXPECT_FALSE(Has(o.err, "cannot save")) << o.err;
  EXPECT_EQ(ReadWholeFile(target), old_bytes);
  for (const auto& entry : std::filesystem::directory_iterator(scratch_->dir()))
    EXPECT_EQ(entry.path().filename().string().rfind(".copy.kvp", 0), std::string::npos) << entry.path();
}

}  // namespace
