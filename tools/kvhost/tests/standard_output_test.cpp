// What kvhost prints on standard output arrives whole, or the run fails: a
// write that standard output refuses (a full disk, /dev/full, a file-size
// limit) is exit 2 with the reason in words on standard error, whatever the
// command; a reader that goes away early (`| head -1`) ends kvhost as
// SIGPIPE does, its temporary folder removed first. Neither changes what a
// command writes to its files. A standard output that does not block (a
// pipe its maker set so) is waited for when its reader is slow.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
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
    ASSERT_TRUE(scratch_->Register("kvtest_delta"));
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

// The files a command writes are the same whatever becomes of standard
// output: written to /dev/full, or into a pipe whose reader went away
// before kvhost started, `run --save` and `import --save` write the job as
// a run to a good standard output does, and standard error names it. The
// exit code is 2 for the refused write, and SIGPIPE (141 in a shell) for
// the pipe, raised once the job is written.
bool WithStandardOutputAPipeNobodyReads() {
  int ends[2];
  if (::pipe(ends) != 0) return false;
  ::close(ends[0]);
  return ::dup2(ends[1], STDOUT_FILENO) == STDOUT_FILENO && ::close(ends[1]) == 0;
}

TEST_F(KvhostStandardOutput, AFailedOrClosedStandardOutputChangesNoFileTheCommandWrites) {
  // A log line longer than kvhost holds back, so that standard output is
  // written (and fails) while the run still works, before the job is saved.
  std::string message;
  while (message.size() < 20000) message += "Grüße, Γειά σας, 你好 ";
  const std::string commands[] = {
      "run --command KvTest.DeltaRun --job survey.kvp --param " + kvhost_test::Quote("Message=" + message) +
          " --save NEW",
      "import --filter Korvel.ExchangeXMLImport '" + kvhost_test::kSampleSurvey + "' --save NEW",
  };
  for (size_t i = 0; i < std::size(commands); ++i) {
    const auto named = [&](const std::string& file) {
      std::string args = commands[i];
      return args.replace(args.find("NEW"), 3, file);
    };
    const std::string reference = "reference-" + std::to_string(i) + ".kvp";
    const Outcome good = scratch_->Run("--quiet " + named(reference));
    ASSERT_EQ(good.exit_code, 0) << good.err;
    ASSERT_FALSE(good.out.empty()) << "the command prints nothing to fail on";
    const std::string expected = scratch_->Run("project dump " + reference).out;

    const std::string full = "full-" + std::to_string(i) + ".kvp";
    std::string temp = EmptyTemp("full-tmp");
    const Outcome to_full = scratch_->RunWith({{"TMPDIR=" + temp}}, "--quiet " + named(full) + " >/dev/full");
    SCOPED_TRACE(full);
    EXPECT_EQ(to_full.exit_code, 2) << to_full.err;
    EXPECT_TRUE(Has(to_full.err, "kvhost: cannot write to standard output: No space left on device")) << to_full.err;
    EXPECT_TRUE(Has(to_full.err, "kvhost: " + full + " was written all the same\n")) << to_full.err;
    EXPECT_EQ(scratch_->Run("project dump " + full).out, expected);
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();

    const std::string closed = "closed-" + std::to_string(i) + ".kvp";
    temp = EmptyTemp("closed-tmp");
    ChildSetup setup;
    setup.environment = {"TMPDIR=" + temp};
    setup.in_child = &WithStandardOutputAPipeNobodyReads;
    setup.launcher = R"(bash -c '"$@"; exit $?' bash)";
    const Outcome to_closed = scratch_->RunWith(setup, "--quiet " + named(closed));
    SCOPED_TRACE(closed);
    EXPECT_EQ(to_closed.exit_code, 141) << to_closed.err;
    EXPECT_TRUE(Has(to_closed.err, "kvhost: " + closed + " was written all the same\n")) << to_closed.err;
    EXPECT_EQ(scratch_->Run("project dump " + closed).out, expected);
    EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
  }
}

// The non-blocking pipe kvhost is given as standard output, by number: the
// step between fork and exec takes no arguments.
int g_non_blocking_pipe = -1;
bool WithTheNonBlockingPipeAsStandardOutput() {
  return ::dup2(g_non_blocking_pipe, STDOUT_FILENO) == STDOUT_FILENO;
}

// Whether the process has ended (a child not yet waited for).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 3 && stat >> field;) ++i;
  return !stat || field == "Z" || field == "X";
}

// Whether a thread of the process waits in poll(2), as the writer does for
// the reader to make room; unknown (nullopt) where /proc does not show a
// thread's system call.
std::optional<bool> WaitsInPoll(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (dir == nullptr) return std::nullopt;
  bool known = false, waits = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream call(tasks + "/" + entry->d_name + "/syscall");
    long number = -1;
    if (!(call >> number)) continue;
    known = true;
#ifdef SYS_poll
    waits = waits || number == SYS_poll;
#endif
    waits = waits || number == SYS_ppoll;
  }
  ::closedir(dir);
  if (!known) return std::nullopt;
  return waits;
}

// A reader that is slow, made by construction: nothing is read until the
// pipe is full and kvhost waits for room (or has ended, as it did when a
// full pipe failed its write with "Resource temporarily unavailable"),
// then everything is. The output is the whole dump, and the run ends well.
TEST_F(KvhostStandardOutput, ANonBlockingStandardOutputWaitsForASlowReader) {
  const Outcome reference = scratch_->Run("--quiet project dump big.kvp");
  ASSERT_EQ(reference.exit_code, 0) << reference.err;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
  // More than the pipe and what kvhost holds back (16 KiB) take together.
  ASSERT_GT(reference.out.size(), static_cast<size_t>(capacity) + 32768) << "the dump must not fit the pipe";
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
  g_non_blocking_pipe = ends[1];
  const std::string temp = EmptyTemp("non-blocking-tmp");
  ChildSetup setup;
  setup.environment = {"TMPDIR=" + temp};
  setup.in_child = &WithTheNonBlockingPipeAsStandardOutput;
  std::unique_ptr<kvhost_test::Child> child = scratch_->StartWith(setup, "--quiet project dump big.kvp");
  ::close(ends[1]);
  ASSERT_TRUE(child);
  for (;;) {
    // A pipe mostly full (its pages hold less than its size when the pieces
    // written are no whole pages), and kvhost waiting, where /proc shows it.
    int held = 0;
    ASSERT_EQ(::ioctl(ends[0], FIONREAD, &held), 0);
    if (Ended(child->pid()) || (held > capacity / 2 && WaitsInPoll(child->pid()).value_or(true))) break;
    ::usleep(10000);
  }
  std::string out;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << std::strerror(errno);
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(ends[0]);
  const Outcome o = child->Finish();
  EXPECT_EQ(o.exit_code, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(out.size(), reference.out.size());
  EXPECT_TRUE(out == reference.out) << "the output differs from the dump";
  EXPECT_TRUE(fs::is_empty(temp)) << fs::directory_iterator(temp)->path();
}

}  // namespace
