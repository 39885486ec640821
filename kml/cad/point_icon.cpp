/*
 * Paints point symbols pixel by pixel into a 16 x 16 array and writes the array as a PNG through
 * cairo. Paint turns the colour into opaque ARGB and plots a shape around one centre pixel, with
 * Set dropping whatever falls outside the picture. Several Paint calls may precede SavePng, and
 * later symbols cover earlier ones where they overlap.
 */
#include "kml/cad/point_icon.h"

#include <cairo.h>

#include <cstdlib>
#include <cstring>

namespace kml {

namespace {
constexpr int kCentre = 8;
}

void PointIcon::Set(int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
  pixels_[static_cast<size_t>(y * kSize + x)] = argb;
}

void PointIcon::Paint(uint32_t symbol, uint32_t colour) {
  // The bytes change places: 0x0000FF, red in the low byte, becomes 0xFFFF0000.
  const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  const uint32_t argb = 0xFF000000u | (red << 16) | (green << 8) | blue;
  const int c = kCentre;
  switch (symbol) {
    case 1:  // cross
      for (int d = -5; d <= 5; ++d) Set(c + d, c, argb), Set(c, c + d, argb);
      break;
    case 2:  // x
      for (int d = -5; d <= 5; ++d) Set(c + d, c + d, argb), Set(c + d, c - d, argb);
      break;
    case 3:  // circle of radius 5
      for (int y = -6; y <= 6; ++y)
        for (int x = -6; x <= 6; ++x) {
          const int r2 = x * x + y * y;
          // The band around 25 closes the ring: (5, 0) gives 25 and (4, 2) gives 20, while (4, 4)
          // with 32 stays out.
          if (r2 >= 20 && r2 <= 30) Set(c + x, c + y, argb);
        }
      break;
    case 4:  // square outline
      for (int d = -5; d <= 5; ++d) Set(c + d, c - 5, argb), Set(c + d, c + 5, argb), Set(c - 5, c + d, argb), Set(c + 5, c + d, argb);
      break;
    case 5:  // triangle outline, apex up
      for (int y = -5; y <= 5; ++y) {
        // Integer division widens the sides every second row: half is 0 at y = -5, 2 at y = 0 and
        // 5 at y = 5.
        const int half = (y + 5) / 2;
        Set(c - half, c + y, argb), Set(c + half, c + y, argb);
      }
      for (int x = -5; x <= 5; ++x) Set(c + x, c + 5, argb);
      break;
    case 6:  // diamond outline
      for (int d = 0; d <= 5; ++d) {
        Set(c + d, c - 5 + d, argb), Set(c - d, c - 5 + d, argb);
        Set(c + d, c + 5 - d, argb), Set(c - d, c + 5 - d, argb);
      }
      break;
    case 7:  // filled square
      for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) Set(c + x, c + y, argb);
      break;
    default:  // dot
      for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
          if (x * x + y * y <= 5) Set(c + x, c + y, argb);
  }
}

HRESULT PointIcon::SavePng(const std::string& path) const {
  // Cairo's ARGB32 is premultiplied: our pixels are opaque or fully
  // transparent, which read the same either way.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, kSize);
  std::array<unsigned char, 4 * kSize * kSize> bytes{};
  // The single memcpy below needs rows without padding.
  if (stride != 4 * kSize) return E_FAIL;
  std::memcpy(bytes.data(), pixels_.data(), bytes.size());
  // The surface uses `bytes` without copying them, so it must be destroyed before the array goes
  // out of scope.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_ARGB32, kSize, kSize, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return E_OUTOFMEMORY;
  }
  const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace kml
