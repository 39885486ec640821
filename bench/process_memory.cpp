#include "bench/process_memory.h"

#include "platform/objcore/heap_in_use.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

extern char** environ;

namespace bench {

size_t HeapInUse() { return kv::HeapInUse(); }

size_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  size_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:") return kib * 1024;
  return 0;
}

// Under the sanitizers the shadow memory alone outgrows any such limit.
void LimitMemoryTo([[maybe_unused]] size_t bytes) {
#ifndef KV_HEAP_SANITIZED
  const struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_DATA, &limit);
#endif
}

void BeFirstToGoWhenMemoryRunsOut() {
  std::ofstream("/proc/self/oom_score_adj") << 1000;
}

ChildRun RunThisProgram(const std::vector<std::string>& arguments) {
  ChildRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    run.failure = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<std::string> words{"/proc/self/exe"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    run.failure = std::string("cannot start the measuring process: ") + std::strerror(spawned);
    return run;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) run.output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_bytes = static_cast<size_t>(usage.ru_maxrss) * 1024;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    run.ok = true;
  } else if (WIFEXITED(status)) {
    run.failure = "the measuring process failed with exit code " + std::to_string(WEXITSTATUS(status));
  } else {
    run.failure = std::string("the measuring process was stopped by signal ") +
                  (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "?");
  }
  return run;
}

}  // namespace bench
