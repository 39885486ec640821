#include "platform/gdi/bitmap_resources.h"

#include <optional>

#include "platform/com/module_bitmaps.h"

namespace {

constexpr uint32_t kButtonFace = 0xC0C0C0;

uint32_t Read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A file-form BMP (file header, a BITMAPINFOHEADER or larger, BI_RGB pixels
// of 24 or 32 bits, rows bottom-up unless the height is negative) as an
// opaque surface; null for anything else.
cairo_surface_t* DecodeBmp(const unsigned char* data, size_t size) {
  constexpr size_t kFileHeader = 14;
  if (data == nullptr || size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint32_t offset = Read32(data + 10);
  const unsigned char* info = data + kFileHeader;
  const int32_t width = static_cast<int32_t>(Read32(info + 4));
  const int32_t raw_height = static_cast<int32_t>(Read32(info + 8));
  const uint16_t bits = Read16(info + 14);
  if (Read32(info) < 40 || Read16(info + 12) != 1 || (bits != 24 && bits != 32) || Read32(info + 16) != 0)
    return nullptr;
  if (width <= 0 || width > 65536 || raw_height == 0 || raw_height > 65536 || raw_height < -65536) return nullptr;
  const bool top_down = raw_height < 0;
  const int32_t height = top_down ? -raw_height : raw_height;
  const size_t bytes_per_pixel = bits / 8;
  const size_t stride = (static_cast<size_t>(width) * bytes_per_pixel + 3) & ~size_t{3};
  if (offset > size || size - offset < stride * static_cast<size_t>(height)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* target = cairo_image_surface_get_data(surface);
  const size_t target_stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* row = data + offset + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    auto* out = reinterpret_cast<uint32_t*>(target + target_stride * static_cast<size_t>(y));
    for (int32_t x = 0; x < width; ++x) {
      const unsigned char* px = row + static_cast<size_t>(x) * bytes_per_pixel;  // blue, green, red
      out[x] = 0xFF000000u | uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Clears every pixel of that colour (premultiplied: transparent is all 0).
void MakeTransparent(cairo_surface_t* surface, uint32_t rgb) {
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const int32_t width = cairo_image_surface_get_width(surface);
  for (int32_t y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + stride * static_cast<size_t>(y));
    for (int32_t x = 0; x < width; ++x)
      if ((row[x] & 0xFFFFFFu) == rgb) row[x] = 0;
  }
  cairo_surface_mark_dirty(surface);
}

// `transparent`: the colour to clear; none keeps the bitmap as stored, and
// a colour of -1 clears the top-left pixel's.
HBITMAP Load(HINSTANCE module, uint32_t bitmap_id, std::optional<int64_t> transparent) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (FAILED(FindResource(module, "BITMAP", bitmap_id, LANG_NEUTRAL_ID, &data, &size))) return nullptr;
  cairo_surface_t* surface = DecodeBmp(data, size);
  if (surface == nullptr) return nullptr;
  if (transparent) {
    uint32_t rgb = static_cast<uint32_t>(*transparent);
    if (*transparent < 0) rgb = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface)) & 0xFFFFFFu;
    MakeTransparent(surface, rgb);
  }
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
  cairo_surface_destroy(surface);
  return bitmap;
}

}  // namespace

namespace {
// Code below this library (the command picture source) loads module
// bitmaps through it.
const bool g_module_bitmaps_installed = (kv::SetModuleBitmapLoader(&LoadBitmap), true);
}  // namespace

HBITMAP LoadBitmap(HINSTANCE module, uint32_t bitmap_id) {
  (void)g_module_bitmaps_installed;
  return Load(module, bitmap_id, std::nullopt);
}

HBITMAP KVLoadToolbarBitmap(HINSTANCE module, uint32_t bitmap_id) { return Load(module, bitmap_id, kButtonFace); }

HBITMAP KVLoadItemBitmap(HINSTANCE module, uint32_t bitmap_id) { return Load(module, bitmap_id, -1); }
