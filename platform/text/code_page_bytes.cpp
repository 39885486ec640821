#include "platform/text/code_page_bytes.h"

#include <iconv.h>

#include <cerrno>

namespace kv::text {

std::optional<std::array<ByteReading, 256>> ReadEachByte(const char* page) {
  const iconv_t cd = iconv_open("UTF-32LE", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<ByteReading, 256> read{};
  for (size_t byte = 0; byte < read.size(); ++byte) {
    char in = static_cast<char>(byte);
    char* in_at = &in;
    size_t in_left = 1;
    unsigned char out[16];
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
      read[byte].kind = errno == EILSEQ ? ByteReading::Kind::kNoCharacter : ByteReading::Kind::kNotAlone;
      continue;
    }
    // A page that combines a letter with a mark after it holds the letter
    // back until it is told that the text ends.
    if (iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<size_t>(-1) || sizeof out - out_left != 4)
      continue;
    read[byte] = {ByteReading::Kind::kCharacter,
                  static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24)};
  }
  iconv_close(cd);
  return read;
}

}  // namespace kv::text
