/*
 * Makes and checks nonces without keeping a table of them. Make writes the time and a count as a
 * hexadecimal stamp and appends a keyed hash of that stamp and the purpose; Check reads the stamp
 * back, tests its age and computes the same hash again. Both rest on the key drawn in the
 * constructor, so a nonce checks only with the object that made it. Check needs the very purpose
 * text Make was given, which Purpose can build from parts.
 */
#include "transport/message/keyed_nonces.h"

#include <cstdio>
#include <cstring>

#include "transport/message/md5.h"
#include "transport/message/random_tokens.h"

namespace TSIP {
namespace {

constexpr size_t kStampDigits = 16;  // time and count
constexpr size_t kHashDigits = 16;
// 48 bits fill exactly 12 hexadecimal digits; a larger time would print more and push the count
// out of its place.
constexpr uint64_t kTimeMask = (uint64_t{1} << 48) - 1;

bool ParseHex(std::string_view text, uint64_t* value) {
  *value = 0;
  for (char c : text) {
    // Capitals are refused, as Make writes lowercase only.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    *value = *value << 4 | static_cast<uint64_t>(digit);
  }
  return true;
}

}  // namespace

TKeyedNonces::TKeyedNonces() { RandomBytes(key_, sizeof key_); }

std::string TKeyedNonces::Purpose(const std::vector<std::string_view>& parts) {
  std::string text;
  for (std::string_view part : parts) {
    // The length before each part keeps the borders: "ab", "c" gives "2:ab1:c", but "a", "bc"
    // gives "1:a2:bc".
    text += std::to_string(part.size());
    text += ':';
    text += part;
  }
  return text;
}

std::string TKeyedNonces::Hash(std::string_view stamp, std::string_view purpose) const {
  // HMAC (RFC 2104) over the stamp and the purpose, its key one block long.
  uint8_t inner[64], outer[64];
  for (size_t i = 0; i < sizeof key_; ++i) {
    inner[i] = key_[i] ^ 0x36;
    outer[i] = key_[i] ^ 0x5c;
  }
  TSIPMD5 md5;
  md5.Update(inner, sizeof inner);
  // The stamp has the same length from both callers, so no text can move between it and the
  // purpose and hash alike.
  md5.Update(stamp.data(), stamp.size());
  md5.Update(purpose.data(), purpose.size());
  md5.Finish();
  uint8_t innerDigest[16];
  std::memcpy(innerDigest, md5.Raw(), sizeof innerDigest);
  md5.Reset();
  md5.Update(outer, sizeof outer);
  md5.Update(innerDigest, sizeof innerDigest);
  return std::string(md5.Finish(), kHashDigits);
}

std::string TKeyedNonces::Make(uint64_t nowMs, std::string_view purpose) {
  char stamp[kStampDigits + 1];
  // The count wraps from ffff to 0000, so it stays four digits.
  std::snprintf(stamp, sizeof stamp, "%012llx%04x", static_cast<unsigned long long>(nowMs & kTimeMask),
                static_cast<unsigned>(count_++));
  return stamp + Hash(stamp, purpose);
}

bool TKeyedNonces::Check(std::string_view nonce, std::string_view purpose, uint64_t nowMs, uint64_t maxAgeMs,
                         uint64_t* madeMs) const {
  if (nonce.size() != kStampDigits + kHashDigits) return false;
  const std::string_view stamp = nonce.substr(0, kStampDigits);
  // The count is parsed only to check its form; the hash covers its value.
  uint64_t made = 0, count = 0;
  if (!ParseHex(stamp.substr(0, 12), &made) || !ParseHex(stamp.substr(12), &count)) return false;
  // A stamp a little ahead of `nowMs` may come from another thread's tick.
  if (made > nowMs + 1000 || (nowMs > made && nowMs - made > maxAgeMs)) return false;
  const std::string expected = Hash(stamp, purpose);
  // Compared in full whatever differs, so that the time taken tells nothing.
  unsigned char differs = 0;
  for (size_t i = 0; i < kHashDigits; ++i) differs |= static_cast<unsigned char>(expected[i] ^ nonce[kStampDigits + i]);
  if (differs != 0) return false;
  if (madeMs != nullptr) *madeMs = made;
  return true;
}

}  // namespace TSIP
