#include "transport/terminal/usual_addresses_file.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/xml/file_replace.h"

namespace TSIP {
namespace {

constexpr char kHeading[] =
    "# The addresses the remote users of this server logged in from with their right password:\n"
    "# user, address, right logins from it, the last (UTC); kept by the server, read when it starts.\n";

// A file of this kind holds a few thousand lines; a larger one is none of ours.
constexpr size_t kMostBytes = 16 * 1024 * 1024;

std::string UtcText(int64_t seconds) {
  const time_t moment = static_cast<time_t>(seconds);
  tm utc{};
  gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool ReadUtc(const std::string& text, int64_t* seconds) {
  tm utc{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (end == nullptr || *end != '\0') return false;
  *seconds = static_cast<int64_t>(timegm(&utc));
  return true;
}

// What lies at the file's name, in words ("it is a FIFO (a pipe), not a
// regular file"), once the descriptor found it is no regular file: said as
// the one home of replaced files says it.
std::string UsualFileKindWords(const std::string& path) {
  const kv::xml::TReplacedFile found = kv::xml::FindReplacedFile(path);
  return found.ok() ? std::string("it is no regular file") : found.reason;
}

std::string UsualFileTooLarge(uint64_t bytes) {
  return "it holds " + std::to_string(bytes) + " bytes, more than 16 MiB";
}

// The whole of the regular file open at `fd`; why not, in words.
std::string ReadUsualFile(int fd, std::string* text) {
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::strerror(errno);
    if (got == 0) return {};
    text->append(block, static_cast<size_t>(got));
    // It grew since it was looked at.
    if (text->size() > kMostBytes) return UsualFileTooLarge(text->size());
  }
}

}  // namespace

std::string UsualAddressesText(const TUsualAddresses& usual, int64_t nowUtc) {
  std::string text = kHeading;
  for (const auto& entry : usual) {
    in_addr address{};
    address.s_addr = entry.address;
    char shown[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, shown, sizeof shown);
    text += entry.user + "\t" + shown + "\t" + std::to_string(entry.logins) + "\t" +
            UtcText(nowUtc - static_cast<int64_t>(entry.ageMs / 1000)) + "\n";
  }
  return text;
}

TUsualAddresses ReadUsualAddresses(std::string_view text, int64_t nowUtc) {
  TUsualAddresses usual;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      fields.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (fields.size() != 4 || fields[0].empty()) continue;
    TLoginLimiter::UsualAddress entry{fields[0], 0, 0, 0};
    in_addr address{};
    if (inet_pton(AF_INET, fields[1].c_str(), &address) != 1) continue;
    entry.address = address.s_addr;
    char* end_of_number = nullptr;
    const unsigned long logins = std::strtoul(fields[2].c_str(), &end_of_number, 10);
    if (fields[2].empty() || *end_of_number != '\0' || logins == 0 || logins > UINT32_MAX) continue;
    entry.logins = static_cast<uint32_t>(logins);
    int64_t last = 0;
    if (!ReadUtc(fields[3], &last)) continue;
    // A time ahead of the clock (it was set back) counts as now.
    entry.ageMs = last >= nowUtc ? 0 : static_cast<uint64_t>(nowUtc - last) * 1000;
    usual.push_back(std::move(entry));
  }
  return usual;
}

bool KeepUsualAddresses(const std::string& path, const TUsualAddresses& usual, int64_t nowUtc, std::string* error) {
  // Only the server's user may read where its users log in from, wherever
  // a link under the name leads and whatever mode the file had.
  kv::xml::TReplaceOptions options;
  options.mode = 0600;
  const std::string text = UsualAddressesText(usual, nowUtc);
  kv::xml::TFileReplacement file;
  if (SUCCEEDED(file.Open(path, options)) && file.Write(text.data(), text.size()) && SUCCEEDED(file.Commit()))
    return true;
  if (error != nullptr) *error = file.Reason();
  return false;
}

TUsualAddresses LoadUsualAddresses(const std::string& path, int64_t nowUtc, std::string* refused) {
  refused->clear();
  // Opened without waiting, then judged by what was opened: a FIFO would
  // hold the server's start until someone wrote to it, and a look before
  // the open could be outrun by a swap.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return {};  // none yet
    // A socket cannot be opened at all.
    *refused = error == ENXIO ? UsualFileKindWords(path) : std::strerror(error);
    return {};
  }
  std::string text;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    *refused = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *refused = UsualFileKindWords(path);
  } else if (static_cast<uint64_t>(info.st_size) > kMostBytes) {
    *refused = UsualFileTooLarge(static_cast<uint64_t>(info.st_size));
  } else {
    *refused = ReadUsualFile(fd, &text);
  }
  ::close(fd);
  if (!refused->empty()) return {};
  return ReadUsualAddresses(text, nowUtc);
}

}  // namespace TSIP
