// A pixel of a BMP file as the file holds it, read without the drawing
// library: the judge of pictures that modules load from their resources.
// 24 bits per pixel, BI_RGB; rows bottom-up unless the height is negative.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kvtest {

// 0xRRGGBB of pixel (x, y), y from the top; nothing for a file that is not
// such a BMP or a pixel outside it.
inline std::optional<uint32_t> BmpFilePixel(const std::string& path, int32_t x, int32_t y) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return std::nullopt;
  if ((static_cast<uint8_t>(bytes[28]) | (static_cast<uint8_t>(bytes[29]) << 8)) != 24 || u32(30) != 0)
    return std::nullopt;
  const auto width = static_cast<int32_t>(u32(18));
  const auto height = static_cast<int32_t>(u32(22));
  const int32_t rows = height < 0 ? -height : height;
  if (x < 0 || y < 0 || x >= width || y >= rows) return std::nullopt;
  const int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;
  const int64_t row = height > 0 ? rows - 1 - y : y;
  const size_t at = u32(10) + static_cast<size_t>(row * stride + int64_t{x} * 3);
  if (at + 3 > bytes.size()) return std::nullopt;
  return (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 16) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 8) |
         static_cast<uint8_t>(bytes[at]);
}

}  // namespace kvtest
