#include "platform/process/test_seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kv::process {

std::string TestSeam(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr ? value : "";
}

std::string TestSeamForFile(const char* variable, const std::string& path) {
  const std::string seam = TestSeam(variable);
  const size_t colon = seam.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  const size_t slash = path.find_last_of('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (path.compare(name, std::string::npos, seam, 0, colon) != 0) return {};
  return seam.substr(colon + 1);
}

bool TestSeamPresent(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

void HoldAtTestFifo(const std::string& fifo) {
  if (fifo.empty()) return;
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Whatever the writer writes is read and passed over: its close ends the
  // hold.
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  ::close(fd);
}

}  // namespace kv::process
