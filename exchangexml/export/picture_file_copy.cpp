#include "exchangexml/export/picture_file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr ULONG kCopyBuffer = 4096;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyAll(IStream* stream, int fd) {
  if (FAILED(stream->Seek(0, STREAM_SEEK_SET, nullptr))) return false;
  char buffer[kCopyBuffer];
  for (;;) {
    ULONG read = 0;
    if (FAILED(stream->Read(buffer, kCopyBuffer, &read)) || read > kCopyBuffer) return false;
    if (read == 0) return true;  // the end of the picture
    if (!WriteAll(fd, buffer, read)) return false;
  }
}

}  // namespace

bool CopyStreamToFile(IStream* stream, const YString& path) {
  if (stream == nullptr || path.empty()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool copied = CopyAll(stream, fd);
  const bool closed = ::close(fd) == 0;
  if (copied && closed) return true;
  ::unlink(path.c_str());
  return false;
}
