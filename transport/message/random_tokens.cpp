/*
 * Builds the printed tokens from RandomBytes, either as hexadecimal through RandomHex or digit by
 * digit for the local tag. A failure there passes through as an exception, so no token is made
 * from unfilled bytes.
 */
#include "transport/message/random_tokens.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace TSIP {
namespace {

std::string RandomHex(size_t digits) {
  static const char kHex[] = "0123456789abcdef";
  // Rounds up so that an odd count has enough bytes; the resize below drops the spare digit.
  std::string bytes((digits + 1) / 2, '\0');
  RandomBytes(bytes.data(), bytes.size());
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  out.resize(digits);
  return out;
}

}  // namespace

void RandomBytes(void* buffer, size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ssize_t got = getrandom(p, length, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything, so ask again.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    // getrandom may return fewer bytes than asked for; the loop fetches the rest.
    p += got;
    length -= static_cast<size_t>(got);
  }
}

tsip_string NewNonce() { return tsip_string(RandomHex(32)); }

tsip_string NewBranch() { return tsip_string("z9hG4bK" + RandomHex(16)); }

tsip_string NewCallIdIdentifier() { return tsip_string(RandomHex(16)); }

tsip_string NewLocalTag() {
  std::string out;
  while (out.size() < 16) {
    unsigned char b;
    RandomBytes(&b, 1);
    // 0 to 249 holds each last digit 25 times; 250 to 255 would favour 0 to 5.
    if (b >= 250) continue;  // keeps the digits uniform
    const char digit = static_cast<char>('0' + b % 10);
    if (out.empty() && digit == '0') continue;
    out += digit;
  }
  return tsip_string(std::move(out));
}

}  // namespace TSIP
