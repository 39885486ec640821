/*
 * Rasterises small marker shapes straight into the memory of a cairo image surface. The entry
 * point finds the bitmap selected in the context, takes its surface, wraps it in a canvas for one
 * colour and picks lines, a circle or filled squares by symbol number. All drawing ends in one
 * clipped pixel write, so a shape may hang over the edge of the bitmap. The canvas must be gone
 * before the surface is given up, because its destructor still reports the change to cairo.
 */
#include "platform/gdi/point_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Pixels set one by one: exact colours, no blending with what was there.
class PixelCanvas {
 public:
  PixelCanvas(cairo_surface_t* surface, COLORREF colour) : surface_(surface) {
    // Cairo must finish pending drawing before its memory is touched directly.
    cairo_surface_flush(surface_);
    data_ = cairo_image_surface_get_data(surface_);
    stride_ = cairo_image_surface_get_stride(surface_);
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
    // COLORREF keeps red in the low byte, cairo's 32-bit pixel keeps blue there: RGB(0x12, 0x34,
    // 0x56) becomes 0xFF123456.
    pixel_ = 0xFF000000u | uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
  }
  ~PixelCanvas() { cairo_surface_mark_dirty(surface_); }

  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    reinterpret_cast<uint32_t*>(data_ + static_cast<size_t>(y) * static_cast<size_t>(stride_))[x] = pixel_;
  }
  void Fill(int left, int top, int right, int bottom) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) Set(x, y);
  }
  // Bresenham's line, both ends included.
  void Line(int x0, int y0, int x1, int y1) {
    // `dy` is kept negative so that one error term serves all directions; both steps may happen in
    // one pass, which gives a diagonal move.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
      Set(x0, y0);
      if (x0 == x1 && y0 == y1) return;
      const int twice = 2 * error;
      if (twice >= dy) error += dy, x0 += sx;
      if (twice <= dx) error += dx, y0 += sy;
    }
  }
  // The midpoint circle.
  void Circle(int cx, int cy, int r) {
    // Walks one eighth of the circle and mirrors it. For r = 5 the steps are (5,0), (5,1), (5,2),
    // (4,3); then x = 3 < y = 4 ends it.
    int x = r, y = 0, error = 1 - r;
    while (x >= y) {
      const int points[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
      for (const auto& p : points) Set(cx + p[0], cy + p[1]);
      ++y;
      if (error < 0) {
        error += 2 * y + 1;
      } else {
        --x;
        error += 2 * (y - x) + 1;
      }
    }
  }

 private:
  cairo_surface_t* surface_;
  unsigned char* data_ = nullptr;
  int stride_ = 0, width_ = 0, height_ = 0;
  uint32_t pixel_ = 0;
};

// A zero, negative or non-finite scale counts as 1. Clamping comes before the cast so that a huge
// product still fits an int; 5 at scale 0.05 rounds to 0 and becomes 1.
int Scaled(int pixels, double scale) {
  const double value = std::round(pixels * (std::isfinite(scale) && scale > 0 ? scale : 1.0));
  return static_cast<int>(std::clamp(value, 1.0, 1000.0));
}

}  // namespace

BOOL KVPaintPointImage(HDC dc, CPoint centre, uint32_t symbol, COLORREF colour, double scale) {
  HBITMAP bitmap = KVGetSelectedBitmap(dc);
  cairo_surface_t* surface = bitmap != nullptr ? KVGetBitmapSurface(bitmap) : nullptr;
  if (surface == nullptr) return 0;
  {
    PixelCanvas canvas(surface, colour);
    const int x = centre.x, y = centre.y;
    const int arm = Scaled(5, scale);
    // The top two bits are dropped, so 0x40000007 paints symbol 7.
    switch (symbol & 0x3FFFFFFFu) {
      case 1:
        canvas.Line(x - arm, y, x + arm, y);
        canvas.Line(x, y - arm, x, y + arm);
        break;
      case 2:
        canvas.Line(x - arm, y - arm, x + arm, y + arm);
        canvas.Line(x - arm, y + arm, x + arm, y - arm);
        break;
      case 3: canvas.Circle(x, y, arm); break;
      case 4:
        canvas.Line(x - arm, y - arm, x + arm, y - arm);
        canvas.Line(x + arm, y - arm, x + arm, y + arm);
        canvas.Line(x + arm, y + arm, x - arm, y + arm);
        canvas.Line(x - arm, y + arm, x - arm, y - arm);
        break;
      case 5:
        canvas.Line(x, y - arm, x + arm, y + arm);
        canvas.Line(x + arm, y + arm, x - arm, y + arm);
        canvas.Line(x - arm, y + arm, x, y - arm);
        break;
      case 6:
        canvas.Line(x, y - arm, x + arm, y);
        canvas.Line(x + arm, y, x, y + arm);
        canvas.Line(x, y + arm, x - arm, y);
        canvas.Line(x - arm, y, x, y - arm);
        break;
      case 7: {
        const int half = Scaled(4, scale);
        canvas.Fill(x - half, y - half, x + half, y + half);
        break;
      }
      default: {
        const int half = Scaled(1, scale);
        canvas.Fill(x - half, y - half, x + half, y + half);
        break;
      }
    }
  }
  cairo_surface_destroy(surface);
  return 1;
}
