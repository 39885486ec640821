#include "platform/dialogs/image_list.h"

#include <cstring>
#include <new>
#include <vector>

struct KVImageList {
  int32_t width = 0;
  int32_t height = 0;
  int32_t count = 0;
  std::vector<uint32_t> pixels;  // image after image, rows from the top
};

namespace {

uint32_t Read32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // rows from the top
};

// A file-format BMP: file header, BITMAPINFOHEADER (or a larger header),
// 24-bit BI_RGB pixels, rows bottom-up unless the height is negative.
bool DecodeBmp(const unsigned char* data, size_t size, Bitmap* out) {
  constexpr size_t kFileHeader = 14;
  if (size < kFileHeader + 40 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = Read32(data + 10);
  const unsigned char* info = data + kFileHeader;
  const uint32_t info_size = Read32(info);
  const int32_t width = static_cast<int32_t>(Read32(info + 4));
  const int32_t raw_height = static_cast<int32_t>(Read32(info + 8));
  if (info_size < 40 || Read16(info + 12) != 1 || Read16(info + 14) != 24 || Read32(info + 16) != 0) return false;
  if (width <= 0 || raw_height == 0 || width > 65536 || raw_height > 65536 || raw_height < -65536) return false;
  const bool top_down = raw_height < 0;
  const int32_t height = top_down ? -raw_height : raw_height;
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (offset > size || size - offset < stride * static_cast<size_t>(height)) return false;
  out->width = width;
  out->height = height;
  out->pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* row = data + offset + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const unsigned char* px = row + static_cast<size_t>(x) * 3;  // blue, green, red
      out->pixels[static_cast<size_t>(y) * width + x] = uint32_t{px[2]} << 16 | uint32_t{px[1]} << 8 | px[0];
    }
  }
  return true;
}

}  // namespace

HRESULT KVCreateImageList(HINSTANCE module, uint32_t bitmap_id, void** out, int32_t image_width, int32_t initial,
                          int32_t grow) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (image_width <= 0 || initial < 0 || grow < 0) return E_INVALIDARG;
  const unsigned char* data = nullptr;
  size_t size = 0;
  HRESULT hr = FindResource(module, "BITMAP", bitmap_id, LANG_NEUTRAL_ID, &data, &size);
  if (FAILED(hr)) return hr;
  Bitmap bitmap;
  if (!DecodeBmp(data, size, &bitmap)) return E_FAIL;
  if (bitmap.width % image_width != 0) return E_INVALIDARG;
  auto* list = new (std::nothrow) KVImageList;
  if (list == nullptr) return E_OUTOFMEMORY;
  list->width = image_width;
  list->height = bitmap.height;
  list->count = bitmap.width / image_width;
  list->pixels.reserve(bitmap.pixels.size());
  for (int32_t image = 0; image < list->count; ++image)
    for (int32_t y = 0; y < bitmap.height; ++y) {
      const uint32_t* row = bitmap.pixels.data() + static_cast<size_t>(y) * bitmap.width + image * image_width;
      list->pixels.insert(list->pixels.end(), row, row + image_width);
    }
  *out = list;
  return S_OK;
}

int32_t ImageList_GetImageCount(HIMAGELIST list) { return list != nullptr ? list->count : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int32_t* width, int32_t* height) {
  if (list == nullptr || width == nullptr || height == nullptr) return 0;
  *width = list->width;
  *height = list->height;
  return 1;
}

BOOL ImageList_GetPixel(HIMAGELIST list, int32_t index, int32_t x, int32_t y, uint32_t* rgb) {
  if (list == nullptr || rgb == nullptr || index < 0 || index >= list->count || x < 0 || x >= list->width || y < 0 ||
      y >= list->height)
    return 0;
  *rgb = list->pixels[(static_cast<size_t>(index) * list->height + y) * list->width + x];
  return 1;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (list == nullptr) return 0;
  delete list;
  return 1;
}
