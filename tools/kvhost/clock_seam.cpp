#include "tools/kvhost/clock_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/ui/clock.h"

namespace kvhost {
namespace {

void Say(const std::string& line) {
  // One write: the line never meets another thread's in the middle.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

// Each whole line of digits moves the clock; anything else is passed over.
void Take(const std::string& line) {
  if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos || line.size() > 12) return;
  const uint64_t ms = std::strtoull(line.c_str(), nullptr, 10);
  if (kvui::SkipClockAhead(ms)) Say("kvhost: the clock moved " + line + " ms ahead\n");
}

// Every writer's lines, one writer after another, for as long as the
// process lives (the thread ends with it).
void ReadFifo(const std::string& fifo) {
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    std::string line;
    char bytes[64];
    for (;;) {
      const ssize_t n = ::read(fd, bytes, sizeof bytes);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] != '\n') {
          line += bytes[i];
          continue;
        }
        Take(line);
        line.clear();
      }
    }
    ::close(fd);
  }
}

}  // namespace

void StartClockSeam() {
  const char* fifo = std::getenv("KV_TEST_CLOCK_AHEAD");
  struct stat info {};
  if (fifo == nullptr || *fifo == '\0' || ::stat(fifo, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  kvui::SetClock(std::make_shared<kvui::SkippingClock>());
  std::thread(ReadFifo, std::string(fifo)).detach();
}

}  // namespace kvhost
