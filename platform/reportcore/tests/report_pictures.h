// Small pictures for the composition tests, made byte by byte.
#pragma once

#include <cstdint>
#include <string>

namespace kv::report::testing {

// A 24-bit bottom-up BMP of one colour, as SaveBMPToFile writes them.
inline std::string Bmp24(int32_t width, int32_t height) {
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t data = row * static_cast<uint32_t>(height);
  std::string bytes;
  auto put = [&](uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  bytes += "BM";
  put(54 + data, 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<uint32_t>(width), 4), put(static_cast<uint32_t>(height), 4), put(1, 2), put(24, 2);
  put(0, 4), put(data, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) bytes += std::string("\x20\x40\xC0", 3);
    bytes.append(row - static_cast<uint32_t>(width) * 3, '\0');
  }
  return bytes;
}

}  // namespace kv::report::testing
