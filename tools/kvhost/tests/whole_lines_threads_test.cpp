// kvhost's line writer, as kvhost installs it on its standard streams,
// with many threads writing long lines through it in one process: every
// line must come out whole, once, in its thread's order.
//
// The moment at which a writer without its lock would go wrong is made,
// not waited for: standard error is a pipe that is full before the child
// starts, so the first line any thread ends blocks in its write, and the
// parent lets the pipe drain only once every thread of the child is
// blocked, which can only be inside the writer (in its write, or waiting
// for the thread that is). Then the threads write on, long lines in
// several pieces on both streams, read as they come.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/kvhost/line_writer.h"

namespace {

constexpr int kWritingThreads = 8;
constexpr int kLinesPerThread = 300;
constexpr const char* kFiller = "#filler\n";

// The text of line `n` of thread `t` after its "T<t> L<n> " head: a few
// hundred to a few thousand bytes, letters of several scripts among them,
// so that a line cut inside a letter shows too.
std::string LineBody(int t, int n) {
  static const std::string kWords[] = {"Grüße aus Köln", "σημείο Ωμέγα", "测量控制点", "point-0759"};
  std::string body;
  const int words = 20 + (t * 37 + n * 11) % 180;
  for (int w = 0; w < words; ++w) body += kWords[(t + n + w) % 4] + " ";
  return body + "end";
}

// What one child thread writes: on standard error the line in pieces (its
// head, the body in three parts and the line end separately), on standard
// output the same, so both the gathering of a thread's pieces and the
// writing of whole lines are crossed by the other threads.
void WriteLines(int t) {
  for (int n = 0; n < kLinesPerThread; ++n) {
    const std::string body = LineBody(t, n);
    const size_t third = body.size() / 3;
    std::ostream& stream = n % 2 == 0 ? std::cerr : std::cout;
    stream << "T" << t << " L" << n << " " << body.substr(0, third);
    stream << body.substr(third, third);
    stream << body.substr(2 * third);
    stream << '\n';
  }
}

// Whether every task of the process is asleep in a system call (the
// child's writing threads then are all inside the writer), still at work,
// or gone (it ended, or a sanitizer ended it).
enum class Tasks { kBlocked, kWorking, kGone };

Tasks TasksOf(pid_t pid, int tasks_wanted) {
  int tasks = 0;
  bool working = false;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size()) return Tasks::kGone;
    const char state = line[name_end + 2];
    if (state == 'Z' || state == 'X') return Tasks::kGone;
    std::ifstream call(task.path() / "syscall");
    std::string first;
    call >> first;
    if ((state != 'S' && state != 'D') || first.empty() || first == "running") working = true;
    ++tasks;
  }
  if (error || tasks == 0) return Tasks::kGone;
  return working || tasks < tasks_wanted ? Tasks::kWorking : Tasks::kBlocked;
}

struct Drained {
  std::string out, err;
};

// Reads both pipes as they fill until the child closes them.
Drained Drain(int out_fd, int err_fd) {
  Drained drained;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {&drained.out, &drained.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  return drained;
}

// The lines of `text` that are no whole line of a thread, or come twice,
// or out of their thread's order (each thread's lines numbered from
// `first`, every other one on this stream); each thread's lines counted in
// `counts`.
std::vector<std::string> BrokenLines(const std::string& text, int first, std::map<int, int>* counts) {
  std::vector<std::string> broken;
  std::map<int, int> next;
  for (int t = 0; t < kWritingThreads; ++t) next[t] = first;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line + "\n" == kFiller) continue;
    int t = -1, n = -1;
    char head_end = 0;
    std::istringstream head(line);
    if (!(head.ignore(1) >> t) || !(head.ignore(2) >> n) || !head.get(head_end) || t < 0 || t >= kWritingThreads ||
        n < 0 || line != "T" + std::to_string(t) + " L" + std::to_string(n) + " " + LineBody(t, n) ||
        n != next[t]) {
      broken.push_back(line.substr(0, 120));
      continue;
    }
    next[t] = n + 2;
    ++(*counts)[t];
  }
  if (!text.empty() && text.back() != '\n') broken.push_back("(no line end at the end)");
  return broken;
}

TEST(KvhostWholeLinesThreads, ThreadsWritingTogetherThroughAFullPipeGiveWholeLinesOnce) {
  int out[2], err[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
  // Standard error full before anything is written: the first line blocks.
  ASSERT_EQ(::fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
  size_t filled = 0;
  while (::write(err[1], kFiller, std::strlen(kFiller)) > 0) filled += std::strlen(kFiller);
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(::fcntl(err[1], F_SETFL, 0), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    kvhost::WriteStandardStreamsByLines();
    std::vector<std::thread> threads;
    for (int t = 0; t < kWritingThreads; ++t) threads.emplace_back(WriteLines, t);
    for (std::thread& thread : threads) thread.join();
    ::_exit(kvhost::FlushStandardOutput() == 0 ? 0 : 3);
  }
  ::close(out[1]);
  ::close(err[1]);

  // The main thread waits for the others; every writing thread has ended
  // a line and is held in the writer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  Tasks tasks = Tasks::kWorking;
  while ((tasks = TasksOf(child, kWritingThreads + 1)) == Tasks::kWorking && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(tasks, Tasks::kBlocked) << "the child's threads did not all come to wait in the writer";

  const Drained drained = Drain(out[0], err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n"
                                                              << drained.err.substr(filled, 2000);
  EXPECT_EQ(drained.err.substr(0, filled).find_first_not_of(kFiller), std::string::npos);

  std::map<int, int> out_counts, err_counts;
  const std::vector<std::string> out_broken = BrokenLines(drained.out, 1, &out_counts);
  const std::vector<std::string> err_broken = BrokenLines(drained.err, 0, &err_counts);
  EXPECT_TRUE(out_broken.empty()) << out_broken.size() << " lines on standard output not whole, doubled or out of "
                                  << "order, the first: " << (out_broken.empty() ? "" : out_broken.front());
  EXPECT_TRUE(err_broken.empty()) << err_broken.size() << " lines on standard error not whole, doubled or out of "
                                  << "order, the first: " << (err_broken.empty() ? "" : err_broken.front());
  for (int t = 0; t < kWritingThreads; ++t) {
    EXPECT_EQ(out_counts[t], kLinesPerThread / 2) << "thread " << t << " on standard output";
    EXPECT_EQ(err_counts[t], kLinesPerThread / 2) << "thread " << t << " on standard error";
  }
}

}  // namespace
