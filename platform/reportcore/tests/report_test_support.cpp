/*
 * Keeps the tests' files in a folder that is removed with its owner, reads and writes them as raw
 * bytes, and starts outside programs directly from an argument list. RunTool gathers a program's
 * output through one pipe and then takes its exit code. HaveTool searches PATH beforehand, so that
 * a program that is not there can be told from one that fails.
 */
#include "platform/reportcore/tests/report_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/com/memory.h"

extern char** environ;

namespace kv::report::testing {

std::string TestData(const std::string& name) { return std::string(KV_REPORTCORE_TEST_DATA) + "/" + name; }

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvreportcore-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
}

// An empty dir_ means mkdtemp failed and there is nothing to remove. The error code keeps
// remove_all from throwing out of the destructor.
TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Utf16Le(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  std::string bytes;
  for (char16_t unit : wide) {
    // Low byte first: U+2212 becomes 0x12 0x22. A character above U+FFFF is two units and so four
    // bytes.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& folder) {
  ToolRun run;
  int pipe_ends[2];
  if (arguments.empty() || pipe(pipe_ends) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end before reading, or read would never report the end
  // of the output and the loop would hang.
  close(pipe_ends[1]);
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  if (spawned != 0) {
    run.exit_code = 127;
    return run;
  }
  int status = 0;
  // Waiting comes after the output is drained: a child facing a full pipe blocks in its write and
  // would never exit.
  waitpid(pid, &status, 0);
  // A program ended by a signal has no exit status and is reported as 128.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return run;
}

bool HaveTool(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace kv::report::testing
