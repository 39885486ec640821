// A point's 16 x 16 icon: its symbols painted in their colours on a
// transparent picture, saved as an RGBA PNG. Symbols are opaque and exactly
// in their colour, so a black symbol stays visible.
//   0 dot, 1 cross, 2 x, 3 circle, 4 square, 5 triangle, 6 diamond,
//   7 filled square; any other number a dot.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/com.h"

namespace kml {

class PointIcon {
 public:
  static constexpr int kSize = 16;
  // Starts transparent.
  PointIcon() { pixels_.fill(0); }
  // `colour` is a 24-bit value with red in the low byte.
  void Paint(uint32_t symbol, uint32_t colour);
  // 0xAARRGGBB of pixel (x, y).
  uint32_t Pixel(int x, int y) const { return pixels_[static_cast<size_t>(y * kSize + x)]; }
  HRESULT SavePng(const std::string& path) const;

 private:
  void Set(int x, int y, uint32_t argb);
  std::array<uint32_t, kSize * kSize> pixels_;
};

}  // namespace kml
