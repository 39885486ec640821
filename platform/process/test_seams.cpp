#include "platform/process/test_seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kv::process {

std::string SeamSetting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool SeamPresent(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

void HoldAtFifo(const std::string& fifo) {
  // The open waits for the writer; the read, until it closes its end.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  ::close(fd);
}

void HoldAtSeam(const char* name) {
  const std::string fifo = SeamSetting(name);
  if (SeamPresent(fifo)) HoldAtFifo(fifo);
}

}  // namespace kv::process
