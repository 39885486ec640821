/*
 * Computes MD5 piece by piece. Update cuts the input into 64-byte blocks and hands them to
 * Transform, which mixes each into state_, while a remainder waits in buffer_. Finish pads the
 * message through the same Update, then leaves the digest as bytes in raw_ and as text in result_.
 * It does not restore the starting state, so another message needs Reset first, which Digest does
 * itself.
 */
#include "transport/message/md5.h"

#include <cstring>
#include <string>

namespace TSIP {
namespace {

// n must stay between 1 and 31, since a 32-bit value may not be shifted by 32; the steps use 4 to
// 23. For example, 0x80000001 rotated by 4 gives 0x00000018.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The memcpy allows p at any alignment, which matters because Update passes pointers straight into
// the caller's data. Bytes 01 02 03 04 read as 0x04030201 on either byte order.
inline uint32_t LoadLittleEndian(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

// The four round functions in the forms that need the fewest operations;
// each step is written out so the compiler keeps the state in registers.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Overwrites only a. The calls rotate the argument order instead of moving values, so four steps
// renew a, d, c and b in turn. Sums wrap modulo 2^32, as MD5 requires. Arguments are expanded more
// than once, so pass plain variables.
#define KV_MD5_STEP(f, a, b, c, d, m, k, s) a = b + RotateLeft(a + f(b, c, d) + (m) + (k), s)
// The second round's function as a sum of its two disjoint halves: the half
// without b is added before b (the newest word) is ready.
#define KV_MD5_STEP_G(a, b, c, d, m, k, s) a = b + RotateLeft(a + (m) + (k) + (c & ~d) + (b & d), s)

}  // namespace

void TSIPMD5::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  bitCount_ = 0;
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(raw_, 0, sizeof raw_);
  // Result() reads as an empty text until Finish has run.
  result_[0] = 0;
}

void TSIPMD5::Transform(const uint8_t block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = LoadLittleEndian(block + i * 4);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // Round one takes the message words in order, 0 to 15.
  KV_MD5_STEP(F, a, b, c, d, m[0], 0xd76aa478, 7);
  KV_MD5_STEP(F, d, a, b, c, m[1], 0xe8c7b756, 12);
  KV_MD5_STEP(F, c, d, a, b, m[2], 0x242070db, 17);
  KV_MD5_STEP(F, b, c, d, a, m[3], 0xc1bdceee, 22);
  KV_MD5_STEP(F, a, b, c, d, m[4], 0xf57c0faf, 7);
  KV_MD5_STEP(F, d, a, b, c, m[5], 0x4787c62a, 12);
  KV_MD5_STEP(F, c, d, a, b, m[6], 0xa8304613, 17);
  KV_MD5_STEP(F, b, c, d, a, m[7], 0xfd469501, 22);
  KV_MD5_STEP(F, a, b, c, d, m[8], 0x698098d8, 7);
  KV_MD5_STEP(F, d, a, b, c, m[9], 0x8b44f7af, 12);
  KV_MD5_STEP(F, c, d, a, b, m[10], 0xffff5bb1, 17);
  KV_MD5_STEP(F, b, c, d, a, m[11], 0x895cd7be, 22);
  KV_MD5_STEP(F, a, b, c, d, m[12], 0x6b901122, 7);
  KV_MD5_STEP(F, d, a, b, c, m[13], 0xfd987193, 12);
  KV_MD5_STEP(F, c, d, a, b, m[14], 0xa679438e, 17);
  KV_MD5_STEP(F, b, c, d, a, m[15], 0x49b40821, 22);
  // Round two takes word (5i + 1) mod 16 at step i: 1, 6, 11, 0 and so on.
  KV_MD5_STEP_G(a, b, c, d, m[1], 0xf61e2562, 5);
  KV_MD5_STEP_G(d, a, b, c, m[6], 0xc040b340, 9);
  KV_MD5_STEP_G(c, d, a, b, m[11], 0x265e5a51, 14);
  KV_MD5_STEP_G(b, c, d, a, m[0], 0xe9b6c7aa, 20);
  KV_MD5_STEP_G(a, b, c, d, m[5], 0xd62f105d, 5);
  KV_MD5_STEP_G(d, a, b, c, m[10], 0x02441453, 9);
  KV_MD5_STEP_G(c, d, a, b, m[15], 0xd8a1e681, 14);
  KV_MD5_STEP_G(b, c, d, a, m[4], 0xe7d3fbc8, 20);
  KV_MD5_STEP_G(a, b, c, d, m[9], 0x21e1cde6, 5);
  KV_MD5_STEP_G(d, a, b, c, m[14], 0xc33707d6, 9);
  KV_MD5_STEP_G(c, d, a, b, m[3], 0xf4d50d87, 14);
  KV_MD5_STEP_G(b, c, d, a, m[8], 0x455a14ed, 20);
  KV_MD5_STEP_G(a, b, c, d, m[13], 0xa9e3e905, 5);
  KV_MD5_STEP_G(d, a, b, c, m[2], 0xfcefa3f8, 9);
  KV_MD5_STEP_G(c, d, a, b, m[7], 0x676f02d9, 14);
  KV_MD5_STEP_G(b, c, d, a, m[12], 0x8d2a4c8a, 20);
  // Round three takes word (3i + 5) mod 16: 5, 8, 11, 14 and so on.
  KV_MD5_STEP(H, a, b, c, d, m[5], 0xfffa3942, 4);
  KV_MD5_STEP(H, d, a, b, c, m[8], 0x8771f681, 11);
  KV_MD5_STEP(H, c, d, a, b, m[11], 0x6d9d6122, 16);
  KV_MD5_STEP(H, b, c, d, a, m[14], 0xfde5380c, 23);
  KV_MD5_STEP(H, a, b, c, d, m[1], 0xa4beea44, 4);
  KV_MD5_STEP(H, d, a, b, c, m[4], 0x4bdecfa9, 11);
  KV_MD5_STEP(H, c, d, a, b, m[7], 0xf6bb4b60, 16);
  KV_MD5_STEP(H, b, c, d, a, m[10], 0xbebfbc70, 23);
  KV_MD5_STEP(H, a, b, c, d, m[13], 0x289b7ec6, 4);
  KV_MD5_STEP(H, d, a, b, c, m[0], 0xeaa127fa, 11);
  KV_MD5_STEP(H, c, d, a, b, m[3], 0xd4ef3085, 16);
  KV_MD5_STEP(H, b, c, d, a, m[6], 0x04881d05, 23);
  KV_MD5_STEP(H, a, b, c, d, m[9], 0xd9d4d039, 4);
  KV_MD5_STEP(H, d, a, b, c, m[12], 0xe6db99e5, 11);
  KV_MD5_STEP(H, c, d, a, b, m[15], 0x1fa27cf8, 16);
  KV_MD5_STEP(H, b, c, d, a, m[2], 0xc4ac5665, 23);
  // Round four takes word 7i mod 16: 0, 7, 14, 5 and so on.
  KV_MD5_STEP(I, a, b, c, d, m[0], 0xf4292244, 6);
  KV_MD5_STEP(I, d, a, b, c, m[7], 0x432aff97, 10);
  KV_MD5_STEP(I, c, d, a, b, m[14], 0xab9423a7, 15);
  KV_MD5_STEP(I, b, c, d, a, m[5], 0xfc93a039, 21);
  KV_MD5_STEP(I, a, b, c, d, m[12], 0x655b59c3, 6);
  KV_MD5_STEP(I, d, a, b, c, m[3], 0x8f0ccc92, 10);
  KV_MD5_STEP(I, c, d, a, b, m[10], 0xffeff47d, 15);
  KV_MD5_STEP(I, b, c, d, a, m[1], 0x85845dd1, 21);
  KV_MD5_STEP(I, a, b, c, d, m[8], 0x6fa87e4f, 6);
  KV_MD5_STEP(I, d, a, b, c, m[15], 0xfe2ce6e0, 10);
  KV_MD5_STEP(I, c, d, a, b, m[6], 0xa3014314, 15);
  KV_MD5_STEP(I, b, c, d, a, m[13], 0x4e0811a1, 21);
  KV_MD5_STEP(I, a, b, c, d, m[4], 0xf7537e82, 6);
  KV_MD5_STEP(I, d, a, b, c, m[11], 0xbd3af235, 10);
  KV_MD5_STEP(I, c, d, a, b, m[2], 0x2ad7d2bb, 15);
  KV_MD5_STEP(I, b, c, d, a, m[9], 0xeb86d391, 21);
  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

#undef KV_MD5_STEP
#undef KV_MD5_STEP_G

void TSIPMD5::Update(const void* data, size_t length) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  // The fill of buffer_ is derived from bitCount_, so it must be read before the new length is
  // added. After 70 bytes the count is 560 bits and 6 bytes are waiting.
  size_t used = static_cast<size_t>((bitCount_ / 8) % 64);
  bitCount_ += static_cast<uint64_t>(length) * 8;
  if (used > 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 go on to the code below.
    const size_t take = length < 64 - used ? length : 64 - used;
    std::memcpy(buffer_ + used, in, take);
    used += take;
    in += take;
    length -= take;
    if (used < 64) return;
    Transform(buffer_);
  }
  for (; length >= 64; in += 64, length -= 64) Transform(in);
  // buffer_ holds nothing pending here, so the remainder, under 64 bytes, starts at its front.
  if (length > 0) std::memcpy(buffer_, in, length);
}

const char* TSIPMD5::Finish() {
  uint8_t lengthBytes[8];
  // Taken before padding, because Update counts the padding too. The low byte goes first.
  for (int i = 0; i < 8; ++i) lengthBytes[i] = static_cast<uint8_t>(bitCount_ >> (8 * i));
  const size_t used = static_cast<size_t>((bitCount_ / 8) % 64);
  static const uint8_t kPadding[64] = {0x80};
  // Fills up to byte 56 of a block, leaving 8 for the length. At least the 0x80 byte must fit: 3
  // used bytes take 53 of padding, but 56 take 64 and run into another block.
  Update(kPadding, used < 56 ? 56 - used : 120 - used);
  // These 8 bytes complete the block, so Transform runs and state_ is final.
  Update(lengthBytes, 8);
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    // Low byte first again: a word 0x67452301 is stored as 01 23 45 67.
    for (int j = 0; j < 4; ++j) raw_[i * 4 + j] = static_cast<uint8_t>(state_[i] >> (8 * j));
  }
  for (int i = 0; i < 16; ++i) {
    result_[i * 2] = kHex[raw_[i] >> 4];
    result_[i * 2 + 1] = kHex[raw_[i] & 0x0F];
  }
  result_[32] = 0;
  return result_;
}

const char* TSIPMD5::Digest(const void* data, size_t length) {
  Reset();
  Update(data, length);
  return Finish();
}

// text must not be null, and data that may contain zero bytes needs the overload with a length.
const char* TSIPMD5::Digest(const char* text) { return Digest(text, std::strlen(text)); }

// A null part counts as empty but the colon stays, so two nulls give the digest of ":".
tsip_string DigestOf(const char* first, const char* second) {
  std::string joined = first ? first : "";
  joined += ':';
  joined += second ? second : "";
  TSIPMD5 md5;
  return tsip_string(md5.Digest(joined.c_str()));
}

}  // namespace TSIP
