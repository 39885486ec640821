#include "platform/shell/desktop_opener.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

extern char** environ;

namespace kvshell {

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool OpenWithDesktop(const std::string& path) {
  struct stat info {};
  if (!HasDisplay() || path.empty() || path.front() != '/' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reaped, never waited for
  return true;
}

}  // namespace kvshell
