#include "transport/terminal/usual_addresses_file.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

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

std::string ErrorText(HRESULT hr) {
  if (IsErrnoResult(hr)) return std::strerror(ErrnoOfResult(hr));
  if (hr == E_ACCESSDENIED) return std::strerror(EACCES);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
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
  // Only the server's user may read where its users log in from; a file
  // there already keeps its own mode.
  kv::xml::TReplaceOptions options;
  options.new_file_mode = 0600;
  const std::string text = UsualAddressesText(usual, nowUtc);
  const HRESULT hr = kv::xml::ReplaceFileContents(path, text.data(), text.size(), options);
  if (SUCCEEDED(hr)) return true;
  if (error != nullptr) *error = ErrorText(hr);
  return false;
}

TUsualAddresses LoadUsualAddresses(const std::string& path, int64_t nowUtc) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text;
  char block[65536];
  while (file.read(block, sizeof block) || file.gcount() > 0) {
    text.append(block, static_cast<size_t>(file.gcount()));
    if (text.size() > kMostBytes) return {};
  }
  return ReadUsualAddresses(text, nowUtc);
}

}  // namespace TSIP
