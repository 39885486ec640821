// A picture a command hands out, judged against the module's BMP file it
// should show: every pixel of the picture compared with the file's (read
// without the drawing library, bmp_pixels.h). Link the drawing library
// (kvgdi) for the picture's pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/testing/bmp_pixels.h"

namespace kvtest {

// How many of the picture's pixels differ from the file's pixel at the
// same place (a file that is no such BMP differs everywhere); -1 for a
// handle that is no bitmap.
inline int32_t PixelsUnlikeBmpFile(HBITMAP picture, const std::string& file) {
  int32_t width = 0, height = 0;
  if (!KVGetBitmapSize(picture, &width, &height)) return -1;
  int32_t differing = 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      KVGetBitmapPixel(picture, x, y, &rgb);
      if (std::optional<uint32_t>(rgb) != BmpFilePixel(file, x, y)) ++differing;
    }
  return differing;
}

}  // namespace kvtest
