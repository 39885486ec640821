#include "transport/files/file_channel_seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace TSIP {

int64_t SeamSendBytesPerSecond() {
  const char* text = std::getenv("KV_TEST_FILE_SEND_RATE");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  const long long rate = std::strtoll(text, &end, 10);
  return *end == '\0' && rate > 0 ? static_cast<int64_t>(rate) : 0;
}

void TraceAcceptance(bool sent, const std::string& guid, int64_t position) {
  const char* path = std::getenv("KV_TEST_FILE_TRACE");
  if (path == nullptr || *path == '\0') return;
  // One write per line on an appending descriptor: lines of several
  // transfers, or of several processes sharing the file, never interleave.
  const std::string line = std::string("AcceptFile ") + (sent ? "sent " : "read ") + guid + " " +
                           std::to_string(position) + "\n";
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace TSIP
