/*
 * Converts a send-files request between its UTF-16 form and a job name with paths, and picks out
 * the paths that name regular files.
 */
#include "collaboration/server/copydata_request.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/com/memory.h"

std::optional<TSendFilesRequest> ParseSendFilesRequest(const void* data, size_t size) {
  if (data == nullptr || size == 0 || size % sizeof(char16_t) != 0) return std::nullopt;
  // Copied rather than read in place, since the pointer carries no promise of char16_t alignment.
  std::vector<char16_t> units(size / sizeof(char16_t));
  std::memcpy(units.data(), data, size);
  std::vector<std::u16string> strings;
  std::u16string current;
  bool closed = false;
  for (char16_t unit : units) {
    if (closed) return std::nullopt;  // bytes after the closing empty string
    if (unit != 0) {
      current += unit;
      continue;
    }
    // The first string is stored even when empty, so two zeros alone get past here and are refused
    // by the front-string check after the loop.
    if (current.empty() && !strings.empty()) {
      closed = true;
      continue;
    }
    strings.push_back(std::move(current));
    current.clear();
  }
  if (!closed || strings.empty() || strings.front().empty()) return std::nullopt;
  TSendFilesRequest request;
  request.job = Utf16ToUtf8(strings.front());
  for (size_t i = 1; i < strings.size(); ++i) request.paths.push_back(Utf16ToUtf8(strings[i]));
  return request;
}

// Job "A" with path "b" gives the units A 0 b 0 0, ten bytes. No path may be empty: its zero would
// read as the end of the list.
std::u16string BuildSendFilesRequest(const std::string& job, const std::vector<std::string>& paths) {
  std::u16string out = Utf8ToUtf16(job);
  out += u'\0';
  for (const std::string& path : paths) {
    out += Utf8ToUtf16(path);
    out += u'\0';
  }
  out += u'\0';
  return out;
}

std::vector<std::string> ExistingRegularFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    struct stat info {};
    if (!path.empty() && path.find('\0') == std::string::npos && stat(path.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode))
      files.push_back(path);
  }
  return files;
}
