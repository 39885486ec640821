#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <random>

#include "exchangexml/exchange_xml_document.h"
#include "platform/com/memory.h"
#include "platform/shell/file_errors.h"

namespace {

constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>";

void AppendUtf16Le(std::u16string_view text, std::string& bytes) {
  const size_t start = bytes.size();
  bytes.resize(start + text.size() * 2);
  char* out = bytes.data() + start;
  for (const char16_t unit : text) {
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8);
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// A new file beside `path` whose name ends in a random part, never in
// ".xml": the remote server collects "*.xml" files from its folder and must
// not see a half-written one.
int CreateTemporarySibling(const YString& path, YString& temporary) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = path + ".part-";
    for (int i = 0; i < 8; ++i) temporary += kLetters[random() % (sizeof kLetters - 1)];
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string ComposeExchangeXMLDocument(const TExchangeXMLElement& root) {
  YString text;
  root.AppendXml(text);
  std::string bytes = "\xFF\xFE";
  // At most two bytes for each byte of UTF-8 text.
  bytes.reserve(2 + std::size(kDeclaration) * 2 + text.size() * 2);
  AppendUtf16Le(kDeclaration, bytes);
  // Converted a slice at a time, so that a large document is not held a
  // third time as a whole UTF-16 string; slices end between characters.
  constexpr size_t kSlice = 1 << 16;
  for (size_t at = 0; at < text.size();) {
    size_t end = std::min(text.size(), at + kSlice);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    AppendUtf16Le(Utf8ToUtf16(std::string_view(text).substr(at, end - at)), bytes);
    at = end;
  }
  return bytes;
}

DWORD ExchangeXMLFileWriter(const YString& path, const TExchangeXMLElement& root) {
  std::string bytes;
  try {
    bytes = ComposeExchangeXMLDocument(root);
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  YString temporary;
  const int fd = CreateTemporarySibling(path, temporary);
  if (fd < 0) return kvshell::Win32ErrorFromErrno(errno);
  bool written = WriteAll(fd, bytes);
  int error = written ? 0 : errno;
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (written) return 0;
  unlink(temporary.c_str());
  const DWORD code = kvshell::Win32ErrorFromErrno(error);
  return code != 0 ? code : ERROR_GEN_FAILURE;
}
