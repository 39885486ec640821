#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/process/child_process.h"
#include "platform/process/tests/process_test_support.h"

namespace kv::process {
namespace {

using namespace std::chrono_literals;
using testing::ProcessIsGone;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteScript;
using Clock = std::chrono::steady_clock;

ChildProcess StartShell(const std::string& script, SpawnOptions options = {}) {
  options.argv = {"/bin/sh", "-c", script};
  ChildProcess child;
  std::string error;
  EXPECT_TRUE(child.Start(options, &error)) << error;
  return child;
}

bool WaitUntilGone(int pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!ProcessIsGone(pid)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
  struct Case {
    const char* script;
    int exit_code;
    int signal;
  } cases[] = {
      {"exit 0", 0, 0},
      {"exit 3", 3, 0},
      {"exit 255", 255, 0},
      {"kill -TERM $$", -1, SIGTERM},
      {"kill -KILL $$", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    ChildProcess child = StartShell(c.script);
    ASSERT_TRUE(child.HasExited(5s)) << c.script;
    EXPECT_EQ(child.exit_code(), c.exit_code) << c.script;
    EXPECT_EQ(child.term_signal(), c.signal) << c.script;
  }
}

TEST(ChildProcess, LooksWithoutWaitingAndWaitsWithATimeout) {
  ChildProcess slow = StartShell("sleep 0.3; exit 4");
  EXPECT_FALSE(slow.HasExited());
  EXPECT_FALSE(slow.HasExited(20ms));
  EXPECT_TRUE(slow.HasExited(5s));
  EXPECT_EQ(slow.exit_code(), 4);
  // An ended child stays ended.
  EXPECT_TRUE(slow.HasExited());
  EXPECT_TRUE(ChildProcess().HasExited());
}

TEST(ChildProcess, RunsInItsFolderWithItsOutputInFiles) {
  TempFolder folder, work(folder.path());
  SpawnOptions options;
  options.current_folder = work.path();
  options.stdout_file = folder / "out.txt";
  options.stderr_file = folder / "err.txt";
  ChildProcess child = StartShell("pwd; echo problem >&2; read line || echo no input", options);
  ASSERT_TRUE(child.HasExited(5s));
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(ReadFile(folder / "out.txt"), work.path() + "\nno input\n");
  EXPECT_EQ(ReadFile(folder / "err.txt"), "problem\n");
}

TEST(ChildProcess, BothStreamsCanShareOneFile) {
  TempFolder folder;
  SpawnOptions options;
  options.stdout_file = options.stderr_file = folder / "all.txt";
  ChildProcess child = StartShell("echo one; echo two >&2; echo three", options);
  ASSERT_TRUE(child.HasExited(5s));
  EXPECT_EQ(ReadFile(folder / "all.txt"), "one\ntwo\nthree\n");
}

TEST(ChildProcess, ARelativeProgramIsTheCallersNotTheChildFolders) {
  TempFolder home, elsewhere;
  WriteScript(home / "tool.sh", "pwd");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(home.path().c_str()), 0);
  SpawnOptions options;
  options.argv = {"./tool.sh"};
  options.current_folder = elsewhere.path();
  options.stdout_file = "out.txt";
  ChildProcess child;
  std::string error;
  const bool started = child.Start(options, &error);
  ASSERT_EQ(::chdir(old), 0);
  ASSERT_TRUE(started) << error;
  ASSERT_TRUE(child.HasExited(5s));
  EXPECT_EQ(child.exit_code(), 0);
  EXPECT_EQ(ReadFile(home / "out.txt"), elsewhere.path() + "\n");
}

TEST(ChildProcess, AStartThatCannotWorkSaysWhy) {
  TempFolder folder;
  WriteScript(folder / "script.sh", "exit 0");
  testing::WriteFile(folder / "plain.txt", "not a program");
  struct Case {
    std::vector<std::string> argv;
    std::string current_folder, stdout_file;
    std::string expected;
  } cases[] = {
      {{}, "", "", "no program to start"},
      {{folder / "missing"}, "", "", "cannot start " + (folder / "missing") + ": No such file or directory"},
      {{folder / "plain.txt"}, "", "", "cannot start " + (folder / "plain.txt") + ": Permission denied"},
      {{folder / "script.sh"}, folder / "nowhere", "", "No such file or directory"},
      {{folder / "script.sh"}, folder / "plain.txt", "", "not a folder"},
      {{folder / "script.sh"}, "", folder / "nowhere/out.txt",
       "cannot create the output file " + (folder / "nowhere/out.txt")},
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.argv = c.argv;
    options.current_folder = c.current_folder;
    options.stdout_file = c.stdout_file;
    ChildProcess child;
    std::string error;
    EXPECT_FALSE(child.Start(options, &error)) << c.expected;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_FALSE(child.started());
  }
}

TEST(ChildProcess, TerminateEndsAChildThatStopsOnRequestAtOnce) {
  ChildProcess child = StartShell("exec sleep 30");
  const auto begin = Clock::now();
  child.Terminate(1000ms);
  EXPECT_LT(Clock::now() - begin, 500ms);
  EXPECT_TRUE(child.HasExited());
  EXPECT_EQ(child.term_signal(), SIGTERM);
}

// Waits until the child has written `name` into `folder`.
std::string WaitForFile(const TempFolder& folder, const std::string& name) {
  std::string text;
  for (int i = 0; i < 1000 && text.empty(); ++i) {
    std::this_thread::sleep_for(5ms);
    text = ReadFile(folder / name);
  }
  return text;
}

TEST(ChildProcess, TerminateKillsAHangingChildAfterTheGracePeriod) {
  TempFolder folder;
  SpawnOptions options;
  options.current_folder = folder.path();
  ChildProcess child = StartShell("trap '' TERM; echo ready > ready; while :; do sleep 1; done", options);
  ASSERT_EQ(WaitForFile(folder, "ready"), "ready\n");
  const auto begin = Clock::now();
  child.Terminate(1000ms);
  const auto took = Clock::now() - begin;
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 2000ms);
  EXPECT_EQ(child.term_signal(), SIGKILL);
}

TEST(ChildProcess, TerminateTakesTheProcessesTheChildStarted) {
  TempFolder folder;
  SpawnOptions options;
  options.current_folder = folder.path();
  // The grandchild ignores SIGTERM while its parent dies of it: only the
  // group kill after the grace period ends it.
  ChildProcess child =
      StartShell("(trap '' TERM; echo ready > ready; exec sleep 30) & echo $! > grandchild; wait", options);
  const std::string pid_text = WaitForFile(folder, "grandchild");
  ASSERT_FALSE(pid_text.empty());
  ASSERT_EQ(WaitForFile(folder, "ready"), "ready\n");
  const int grandchild = std::stoi(pid_text);
  EXPECT_EQ(::getpgid(grandchild), child.process_group());
  const auto begin = Clock::now();
  child.Terminate(1000ms);
  EXPECT_LT(Clock::now() - begin, 2000ms);
  EXPECT_TRUE(WaitUntilGone(grandchild, 1000ms));
}

// A stop ends every running unit of a core within one grace period.
TEST(ChildProcess, TerminatingSeveralChildrenTakesOneGracePeriod) {
  TempFolder first_folder, second_folder;
  SpawnOptions first_options, second_options;
  first_options.current_folder = first_folder.path();
  second_options.current_folder = second_folder.path();
  const char* hanging = "trap '' TERM; echo ready > ready; while :; do sleep 1; done";
  ChildProcess first = StartShell(hanging, first_options);
  ChildProcess second = StartShell(hanging, second_options);
  ChildProcess polite = StartShell("exec sleep 30");
  ChildProcess ended = StartShell("exit 0");
  ASSERT_TRUE(ended.HasExited(5s));
  ASSERT_EQ(WaitForFile(first_folder, "ready"), "ready\n");
  ASSERT_EQ(WaitForFile(second_folder, "ready"), "ready\n");
  ChildProcess* children[] = {&first, &second, &polite, &ended};
  const auto begin = Clock::now();
  ChildProcess::TerminateAll(children, 1000ms);
  EXPECT_LT(Clock::now() - begin, 1800ms);
  EXPECT_EQ(first.term_signal(), SIGKILL);
  EXPECT_EQ(second.term_signal(), SIGKILL);
  EXPECT_EQ(polite.term_signal(), SIGTERM);
  EXPECT_EQ(ended.exit_code(), 0);
}

TEST(ChildProcess, ABlockedSignalOfTheCallerIsNotPassedOn) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  ChildProcess child = StartShell("exec sleep 30");
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  child.Terminate(1000ms);
  EXPECT_EQ(child.term_signal(), SIGTERM);
}

TEST(ChildProcess, DroppingTheHandleOfARunningChildEndsIt) {
  int pid = 0;
  {
    ChildProcess child = StartShell("exec sleep 30");
    pid = child.pid();
    ChildProcess moved = std::move(child);
    EXPECT_FALSE(child.started());
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped as well as killed: nothing of it is left.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace kv::process
