// kvhost on a job large enough to take a while: its progress when standard
// error is no terminal, and a stop signal in the middle of a save.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/testing/traced_save.h"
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

// A `project save` of the large job over copy.kvp, run traced (ptrace):
// its main thread stopped at its first write into the new file, then
// SIGTERM, and the thread that takes signals has removed the new file. The
// moment is made, not waited for.
struct SignalledSave {
  std::unique_ptr<kvtesting::TracedSave> save;
  std::string old_bytes;  // copy.kvp before
  std::string err;        // the file kvhost's standard error goes to
  std::chrono::steady_clock::time_point signalled;
};

class KvhostSignalledSave : public KvhostLargeJob {
 protected:
  // The new file's name beside `target` while a save writes it; empty when
  // there is none.
  static std::string NewFileBeside(const std::filesystem::path& target) {
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path()))
      if (entry.path().filename().string().rfind("." + target.filename().string() + ".", 0) == 0)
        return entry.path().string();
    return {};
  }

  static void SignalDuringTheSave(SignalledSave& s) {
    const std::filesystem::path target = scratch_->Path("copy.kvp");
    std::filesystem::remove(target);
    ASSERT_EQ(scratch_->Run("--quiet project new copy.kvp --point Old").exit_code, 0);
    s.old_bytes = ReadWholeFile(target);
    const std::string out = scratch_->Path("signalled.out");
    s.err = scratch_->Path("signalled.err");
    const std::string kvhost = std::string(KV_BUILD_DIR_PATH) + "/bin/kvhost";
    const std::string registry = scratch_->Path("registry.reg");
    const std::string err = s.err;
    s.save = std::make_unique<kvtesting::TracedSave>(
        [=] {
          // As Scratch runs kvhost: in the scratch folder, its home there.
          const int to_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          const int to_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (to_out < 0 || to_err < 0 || ::dup2(to_out, STDOUT_FILENO) < 0 || ::dup2(to_err, STDERR_FILENO) < 0 ||
              ::chdir(scratch_->dir().c_str()) != 0)
            return 126;
          ::setenv("HOME", scratch_->dir().c_str(), 1);
          ::setenv("XDG_DATA_HOME", scratch_->dir().c_str(), 1);
          ::execl(kvhost.c_str(), "kvhost", "--registry", registry.c_str(), "project", "save", "large.kvp",
                  "copy.kvp", "--force", static_cast<char*>(nullptr));
          return 127;
        },
        target);
    kvtesting::TracedSave& save = *s.save;
    ASSERT_TRUE(save.traced()) << "the test traces kvhost with ptrace(2), which this system refuses";
    ASSERT_TRUE(save.RunTo(kvtesting::TracedSave::Point::kWrite))
        << "kvhost ended before it wrote (exit " << save.exit_code() << ")\n" << ReadWholeFile(s.err);
    ASSERT_FALSE(NewFileBeside(target).empty()) << "the save's new file beside copy.kvp";
    s.signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(save.pid(), SIGTERM), 0);
    const auto give_up = s.signalled + std::chrono::seconds(60);
    while (!NewFileBeside(target).empty() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(NewFileBeside(target).empty()) << "the signal did not remove the new file";
  }

  static void ExpectTheOldFileAlone(const SignalledSave& s) {
    const std::filesystem::path target = scratch_->Path("copy.kvp");
    EXPECT_EQ(ReadWholeFile(target), s.old_bytes);
    EXPECT_TRUE(NewFileBeside(target).empty());
  }

  // The thread of `pid` other than its main thread that is inside the
  // system call `number` (as /proc shows it), or 0.
  static pid_t ThreadInCall(pid_t pid, long number) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
      long call = -1;
      if (tid != pid && (std::istringstream(ReadWholeFile((task.path() / "syscall").string())) >> call) &&
          call == number)
        return tid;
    }
    return 0;
  }

  static char ThreadState(pid_t pid, pid_t tid) {
    const std::string stat =
        ReadWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
  }
};

// The main thread goes on once the new file is gone: nothing is
// published, the old file stays, and the run says it was stopped.
TEST_F(KvhostSignalledSave, ASignalDuringASaveLeavesTheOldFileAndNoTemporaryFile) {
  SignalledSave s;
  ASSERT_NO_FATAL_FAILURE(SignalDuringTheSave(s));
  s.save->LetGo();

  const std::string said = ReadWholeFile(s.err);
  EXPECT_EQ(s.save->exit_code(), 130) << said;
  const std::vector<std::string> lines = kvhost_test::LinesOf(said);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "kvhost: stopped by SIGTERM"), 1) << "said once\n" << said;
  EXPECT_FALSE(Has(said, "cannot save")) << said;
  ExpectTheOldFileAlone(s);
}

// The grace a stopped run gives its main thread to wind up (a session's
// revert) lasts its whole time through a stop and a continue in the middle
// (Ctrl-Z and fg), which cut short a plain wait for a signal. The main
// thread is held where it was, so the run ends only when its grace ends.
TEST_F(KvhostSignalledSave, AStopAndContinueInTheGraceDoNotCutItShort) {
  SignalledSave s;
  ASSERT_NO_FATAL_FAILURE(SignalDuringTheSave(s));
  const pid_t pid = s.save->pid();
  pid_t waiting = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((waiting = ThreadInCall(pid, SYS_rt_sigtimedwait)) == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_NE(waiting, 0) << "no thread of kvhost waits out its grace";
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  while (ThreadState(pid, waiting) != 'T' && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ThreadState(pid, waiting), 'T') << "the waiting thread did not stop";
  ASSERT_EQ(::kill(pid, SIGCONT), 0);

  const int exit_code = s.save->WaitForEnd();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.signalled).count();
  const std::string said = ReadWholeFile(s.err);
  EXPECT_EQ(exit_code, 130) << said;
  EXPECT_GE(seconds, 3.0) << "the run ended " << seconds << " s after the signal, within its grace of 3 s\n" << said;
  EXPECT_TRUE(Has(said, "kvhost: stopped by SIGTERM\n")) << said;
  ExpectTheOldFileAlone(s);
}

}  // namespace
