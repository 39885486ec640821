/*
 * Keeps equally sized pictures in one contiguous array of premultiplied ARGB pixels and hands them
 * out again as icons. Adding reads a bitmap through its cairo surface, cuts it into columns of the
 * list's width and appends these image by image. Taking an icon copies one image back into a
 * surface. The lists have no lock of their own, so a list shared between threads needs one around
 * its calls.
 */
#include "platform/gdi/image_list.h"

#include <new>
#include <vector>

// Between calls `pixels` holds exactly count * width * height values; the index arithmetic below
// depends on it.
struct KVImageList {
  int32_t width = 0;
  int32_t height = 0;
  int32_t count = 0;
  std::vector<uint32_t> pixels;  // premultiplied ARGB, image after image, rows from the top
};

namespace {

// The bitmap's pixels as premultiplied ARGB, rows from the top; false for a
// handle that is no bitmap.
bool ReadPixels(HBITMAP bitmap, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels) {
  cairo_surface_t* surface = KVGetBitmapSurface(bitmap);
  if (surface == nullptr) return false;
  // Drawing still pending in cairo must be in memory before the data is read.
  cairo_surface_flush(surface);
  width = cairo_image_surface_get_width(surface);
  height = cairo_image_surface_get_height(surface);
  const bool opaque_format = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Packed without the padding a stride may carry, so row y starts at y * width.
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    // RGB24 leaves the top byte undefined, so such pixels are made opaque.
    for (int32_t x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = opaque_format ? row[x] | 0xFF000000u : row[x];
  }
  cairo_surface_destroy(surface);
  return true;
}

// Swaps red and blue, as COLORREF keeps red in the low byte: 0x008000FF becomes 0xFF0080.
uint32_t RgbOfColorRef(COLORREF colour) {
  return uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
}

int32_t AddImages(HIMAGELIST list, HBITMAP image, const COLORREF* mask_colour) {
  if (list == nullptr) return -1;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  if (!ReadPixels(image, width, height, pixels)) return -1;
  // For a 16 by 16 list, a 48 by 16 bitmap gives three images, while one 40 wide is refused
  // (remainder 8). An empty bitmap fails here too, since the list's sides are at least 1.
  if (height != list->height || width < list->width || width % list->width != 0) return -1;
  if (mask_colour != nullptr) {
    bool opaque = true;
    // A single pixel with alpha below 255 turns colour masking off for the whole bitmap.
    for (uint32_t p : pixels) opaque = opaque && (p >> 24) == 0xFF;
    // Only a picture without an alpha of its own is masked by colour.
    if (opaque) {
      const uint32_t masked = RgbOfColorRef(*mask_colour);
      // Colour and alpha are both cleared, because a premultiplied pixel with alpha 0 has no
      // colour left.
      for (uint32_t& p : pixels)
        if ((p & 0xFFFFFFu) == masked) p = 0;
    }
  }
  const int32_t first = list->count;
  const int32_t added = width / list->width;
  try {
    // Taking all the room first means a shortage of memory shows before any image is appended.
    list->pixels.reserve(list->pixels.size() + pixels.size());
    for (int32_t n = 0; n < added; ++n)
      for (int32_t y = 0; y < height; ++y) {
        // Skips y full bitmap rows, then n images: with width 48 and images 16 wide, row 1 of
        // image 2 starts at 1 * 48 + 2 * 16 = 80.
        const uint32_t* row = pixels.data() + static_cast<size_t>(y) * width + static_cast<size_t>(n) * list->width;
        list->pixels.insert(list->pixels.end(), row, row + list->width);
      }
  } catch (const std::bad_alloc&) {
    // `count` has not been raised yet, so this cuts the pixels back to the images the list already
    // had.
    list->pixels.resize(static_cast<size_t>(list->count) * list->width * list->height);
    return -1;
  }
  list->count += added;
  return first;
}

// Callers check the index first. In a 16 by 16 list, image 2 starts at 2 * 256 = 512.
const uint32_t* ImagePixels(HIMAGELIST list, int32_t index) {
  return list->pixels.data() + static_cast<size_t>(index) * list->width * list->height;
}

}  // namespace

HIMAGELIST ImageList_Create(int32_t width, int32_t height, uint32_t, int32_t initial, int32_t grow) {
  // Refusing a width of 0 also keeps AddImages from dividing by zero.
  if (width <= 0 || height <= 0 || initial < 0 || grow < 0) return nullptr;
  auto* list = new (std::nothrow) KVImageList;
  if (list == nullptr) return nullptr;
  list->width = width;
  list->height = height;
  return list;
}

int32_t ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) { return AddImages(list, image, nullptr); }

int32_t ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask_colour) {
  return AddImages(list, image, &mask_colour);
}

HICON ImageList_GetIcon(HIMAGELIST list, int32_t index, uint32_t) {
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, list->width, list->height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint32_t* image = ImagePixels(list, index);
  for (int32_t y = 0; y < list->height; ++y) {
    // The surface's rows are stride bytes apart while the list's are packed, so the rows are
    // copied one at a time.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int32_t x = 0; x < list->width; ++x) row[x] = image[static_cast<size_t>(y) * list->width + x];
  }
  // Tells cairo that the pixels were changed behind its back, before KVCreateIcon draws from them.
  cairo_surface_mark_dirty(surface);
  HICON icon = KVCreateIcon(surface);
  // The icon has its own copy, so it outlives both this surface and the list.
  cairo_surface_destroy(surface);
  return icon;
}

int32_t ImageList_GetImageCount(HIMAGELIST list) { return list != nullptr ? list->count : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int32_t* width, int32_t* height) {
  if (list == nullptr || width == nullptr || height == nullptr) return 0;
  *width = list->width;
  *height = list->height;
  return 1;
}

BOOL ImageList_GetPixel(HIMAGELIST list, int32_t index, int32_t x, int32_t y, uint32_t* rgb, uint8_t* alpha) {
  if (list == nullptr || rgb == nullptr || index < 0 || index >= list->count || x < 0 || x >= list->width || y < 0 ||
      y >= list->height)
    return 0;
  // The colour is premultiplied, as stored; a pixel removed by the mask colour reads as colour 0
  // with alpha 0.
  const uint32_t pixel = ImagePixels(list, index)[static_cast<size_t>(y) * list->width + x];
  *rgb = pixel & 0xFFFFFFu;
  if (alpha != nullptr) *alpha = static_cast<uint8_t>(pixel >> 24);
  return 1;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (list == nullptr) return 0;
  delete list;
  return 1;
}
