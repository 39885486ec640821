#include "transport/files/file_channel_seams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace TSIP {
namespace {

std::atomic<bool> g_sentBlockSeamSet{false};
std::mutex g_sentBlockSeamLock;
std::shared_ptr<const SentBlockSeam> g_sentBlockSeam;

}  // namespace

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

void SetSentBlockSeam(SentBlockSeam seam) {
  std::lock_guard lock(g_sentBlockSeamLock);
  g_sentBlockSeam = seam ? std::make_shared<const SentBlockSeam>(std::move(seam)) : nullptr;
  g_sentBlockSeamSet = g_sentBlockSeam != nullptr;
}

void SentBlock(const std::string& guid, int64_t sent) {
  // The product's senders pay one load per block.
  if (!g_sentBlockSeamSet.load(std::memory_order_relaxed)) return;
  std::shared_ptr<const SentBlockSeam> seam;
  {
    std::lock_guard lock(g_sentBlockSeamLock);
    seam = g_sentBlockSeam;
  }
  // Outside the lock: the call may wait for the test.
  if (seam) (*seam)(guid, sent);
}

}  // namespace TSIP
