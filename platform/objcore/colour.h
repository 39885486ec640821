// Named colours of the views, as 24-bit colour values with red in the low
// byte (0x00BBGGRR), the form the views and the KML writers take colours in.
#pragma once

#include <cstdint>

struct TColor {
  static constexpr uint32_t LtRed = 0x0000FF;
  static constexpr uint32_t LtGreen = 0x00FF00;
  static constexpr uint32_t LtBlue = 0xFF0000;
  static constexpr uint32_t Gray = 0x808080;
  static constexpr uint32_t LtMagenta = 0xFF00FF;
};
