// A picture a command hands out, judged against the module's BMP file it
// should show: every pixel of the picture compared with the file's (read
// without the drawing library, bmp_pixels.h). Link the drawing library
// (kvgdi) for the picture's pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/framework/commands/command.h"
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

// A command's entry as a host draws it, asked through the command's picture
// source for a toolbar (kind 1), a menu item (2) and any other use (0):
// each time the 16 x 16 picture of the BMP file, pixel for pixel.
inline void ExpectEntryPictureIsBmpFile(IPictureSource* pictures, int32_t sub_id, const std::string& file) {
  for (int32_t kind : {1, 2, 0}) {
    HBITMAP picture = nullptr;
    ASSERT_EQ(pictures->GetPicture(kind, sub_id, nullptr, &picture), S_OK) << "kind " << kind;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(KVGetBitmapSize(picture, &width, &height)) << "kind " << kind;
    EXPECT_EQ(width, 16) << "kind " << kind;
    EXPECT_EQ(height, 16) << "kind " << kind;
    EXPECT_EQ(PixelsUnlikeBmpFile(picture, file), 0) << "kind " << kind << " against " << file;
    DeleteObject(picture);
  }
}

}  // namespace kvtest
