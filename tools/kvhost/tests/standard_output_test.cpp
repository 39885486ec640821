// What kvhost prints on standard output arrives whole, or the run fails: a
// write that standard output refuses (a full disk, /dev/full, a file-size
// limit) is exit 2 with the reason in words on standard error, whatever the
// command; a reader that goes away early (`| head -1`) ends kvhost as
// SIGPIPE does, without a word, its temporary folder removed first.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::ChildSetup;
using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;
namespace fs = std::filesystem;

const std::string kEpochSamples = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";
constexpr int kPoints = 10000;

class KvhostStandardOutput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<Scratch>();
    ASSERT_TRUE(scratch_->RegisterJobModules());
    ASSERT_TRUE(scratch_->Register("select"));
    ASSERT_TRUE(scratch_->Register("EpochGrid"));
    // The points as words of their own, read by the shell that starts
    // kvhost: one command line of them is longer than the system takes.
    std::ofstream points(scratch_->Path("points.txt"));
    for (int i = 1; i <= kPoints; ++i) points << "--point P" << i << "\n";
    points.close();
    const Outcome big = scratch_->Run("--quiet project new big.kvp $(cat points.txt)");
    ASSERT_EQ(big.exit_code, 0) << big.err;
    const Outcome survey = scratch_->Run("--quiet import --filter Korvel.ExchangeXMLImport '" +
                                         kvhost_test::kSampleSurvey + "' --save survey.kvp");
    ASSERT_EQ(survey.exit_code, 0) << survey.err;
    const Outcome base = scratch_->Run("--quiet import --filter Korvel.RinexImport.1 " + kEpochSamples +
                                       "07590920.05o --save base.kvp");
    ASSERT_EQ(base.exit_code, 0) << base.err;
    scratch_->WriteFile("topo.txt", "Select Points -> Layer=Topo\nSelect Points -> OK\n");
  }
  static void TearDownTestSuite() { scratch_.reset(); }

  // A temporary folder of the run's own, empty.
  static std::string EmptyTemp(const std::string& name) {
    const std::string temp = scratch_->Path(name);
    fs::remove_all(temp);
    fs::create_directories(temp);
    return temp;
  }

  static std::unique_ptr<Scratch> scratch_;
};
std::unique_ptr<Scratch> KvhostStandardOutput::scratch_;

// The commands that print what a script keeps (an inventory, a
// selection, a view's rows, the help) each fail to /dev/full; the dump of
// the large job fails part way, the others at their last flush.
TEST_F(KvhostStandardOutput, AWriteThatStandardOutputRefusesFailsInWords) {
  const std::string commands[] = {
      "--help",
      "reg list",
      "project dump big.kvp",
      "select --job survey.kvp --command Korvel.SelectPoints.1 --answers topo.txt",
      "view --job base.kvp --command Korvel.EpochGrid.1 --select GpsOccupation:07590920.05o",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string temp = EmptyTemp("full-tmp");
    const Outcome o = scratch_->RunWith({{"TMPDIR=" + temp}}, "--quiet " + command + " >/dev/full");
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(Has(o.err, "kvhost: cannot write to standard output: No space left on device")) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
  }
}

bool WithAFourKilobyteFileLimit() {
  const rlimit limit{4096, 4096};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// A file that a file-size limit cuts short: the file holds what fitted,
// and the run says why it is short.
TEST_F(KvhostStandardOutput, AnInventoryCutShortByAFileSizeLimitFailsInWords) {
  const std::string temp = EmptyTemp("limited-tmp");
  const Outcome o = scratch_->RunWith({{"TMPDIR=" + temp}, &WithAFourKilobyteFileLimit},
                                      "--quiet project dump big.kvp >big.txt");
  EXPECT_EQ(o.exit_code, 2) << o.err;
  EXPECT_TRUE(Has(o.err, "kvhost: cannot write to standard output: File too large")) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_LE(fs::file_size(scratch_->Path("big.txt")), 4096u);
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

// `| head -1`: head reads the dump's first line and exits; kvhost's next
// write meets the closed pipe and it ends by SIGPIPE (141 in the shell),
// saying nothing, its temporary folder gone. The dump (about 120 KB) is
// longer than a pipe holds, so the pipe closes while the command runs.
TEST_F(KvhostStandardOutput, AReaderThatGoesAwayEndsTheRunAsSigpipeDoesLeavingNothing) {
  const std::string temp = EmptyTemp("pipe-tmp");
  ChildSetup setup;
  setup.environment = {"TMPDIR=" + temp};
  setup.launcher = R"(bash -c '"$@" | head -1; exit "${PIPESTATUS[0]}"' bash)";
  const Outcome o = scratch_->RunWith(setup, "--quiet project dump big.kvp");
  EXPECT_EQ(o.exit_code, 141) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "Kind\tKorvel Tools Job\n");
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

}  // namespace
