/*
 * Builds an ftp address from a found file's server, path and name. FormatFoundFileAddress checks
 * the host first, since it goes in unencoded, then adds the percent-encoded parts and tests the
 * length last, because encoding can turn one byte into three. The output is cleared at the start
 * and filled only on success, so a refused file leaves it empty.
 */
#include "processing/results/autoimport/found_file_address.h"

#include "platform/com/error_info.h"
#include "processing/results/autoimport/found_files.h"

namespace {

// The ASCII ranges are spelled out so that the locale has no say; bytes from 0x80 up fall outside
// them and get encoded.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Characters a path segment may hold as they are (besides "%", kept so
// that an encoded segment is not encoded again).
bool IsSegmentCharacter(unsigned char c) {
  return IsUnreserved(c) || c == '%' || c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' || c == ')' ||
         c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

// The unsigned argument keeps c >> 4 within 0..15, a valid index into kHex. A space, 0x20, becomes
// "%20".
void AppendEncoded(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 0xF]);
}

// Stricter than EncodedSegment: ":" and "@" delimit the user part and "%" starts an escape, so all
// three are encoded here. "p@s%" becomes "p%40s%25".
std::string EncodedUserPart(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) out.push_back(ch);
    else AppendEncoded(&out, c);
  }
  return out;
}

std::string EncodedSegment(const std::string& text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsSegmentCharacter(c)) out.push_back(ch);
    else AppendEncoded(&out, c);
  }
  return out;
}

// "/a b/c" -> "/a%20b/c": each segment encoded, the separators kept.
std::string EncodedPath(const std::string& path) {
  // "a/b" starts with the added "/" and becomes "/a/b"; an empty path becomes just "/".
  std::string out = path.empty() || path[0] != '/' ? "/" : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    out += EncodedSegment(path.substr(start, end - start));
    if (end < path.size()) out.push_back('/');
    start = end + 1;
  }
  return out;
}

// A host name, an IPv4 address or a bracketed IPv6 address: nothing that
// could make the address name another place.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (const char ch : host) {
    const auto c = static_cast<unsigned char>(ch);
    // A "/", "?" or "#" would end the host early and an "@" would turn what precedes it into a
    // user part. Brackets and colons are let through for IPv6.
    if (!IsUnreserved(c) && c != '[' && c != ']' && c != ':') return false;
  }
  return true;
}

}  // namespace

HRESULT FormatFoundFileAddress(const TFoundFile& file, bool with_user, std::string* address) {
  if (address == nullptr) return E_POINTER;
  address->clear();
  const std::string host = file.server.address;
  if (!IsPlainHost(host))
    return kv::SetErrorDescription("The data server's address \"" + host + "\" is no host name", E_INVALIDARG);
  std::string text = "ftp://";
  if (with_user) text += EncodedUserPart(file.server.username) + ":" + EncodedUserPart(file.server.pass) + "@";
  text += host + ":" + std::to_string(file.server.port);
  std::string path = EncodedPath(file.path);
  if (!path.empty() && path.back() == '/') path.pop_back();  // the format puts its own "/" before the name
  // An empty path has become "/" and then "" by now, so the file "a.obs" still follows the port as
  // "/a.obs".
  text += path + "/" + EncodedSegment(file.filename);
  // The limit counts the encoded text, user part included: 1024 characters pass, 1025 are refused.
  // The message names only the file, which keeps the password out of the error text.
  if (text.size() > kMaxFtpAddress)
    return kv::SetErrorDescription("The address of " + std::string(file.filename) + " is longer than " +
                                       std::to_string(kMaxFtpAddress) + " characters",
                                   kFtpAddressTooLong);
  *address = std::move(text);
  return S_OK;
}
