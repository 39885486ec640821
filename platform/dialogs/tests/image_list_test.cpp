#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/dialogs/image_list.h"

namespace {

void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// A BMP file of `width` x `height` 24-bit pixels; pixel (x, y), y from the
// top, has the colour colour(x, y). Rows are padded to 4 bytes.
template <class Colour>
std::vector<unsigned char> Bmp(int32_t width, int32_t height, bool top_down, Colour colour, uint16_t bits = 24) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<unsigned char> b(54 + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(width));
  Put32(b, 22, static_cast<uint32_t>(top_down ? -height : height));
  b[26] = 1;
  b[28] = static_cast<unsigned char>(bits);
  for (int32_t y = 0; y < height; ++y) {
    const size_t row = 54 + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      b[row + x * 3] = static_cast<unsigned char>(c);
      b[row + x * 3 + 1] = static_cast<unsigned char>(c >> 8);
      b[row + x * 3 + 2] = static_cast<unsigned char>(c >> 16);
    }
  }
  return b;
}

// Image i of the strip is coloured 0x0000ii, its top row 0xFF00ii.
uint32_t StripColour(int32_t x, int32_t y) { return (y == 0 ? 0xFF0000u : 0u) | static_cast<uint32_t>(x / 3); }

class ImageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bottom_up_ = Bmp(9, 2, false, StripColour);  // three images 3 wide: rows of 27 bytes, padded to 28
    top_down_ = Bmp(9, 2, true, StripColour);
    eight_bit_ = Bmp(9, 2, false, StripColour, 8);
    truncated_ = bottom_up_;
    truncated_.resize(truncated_.size() - 1);
    entries_ = {Entry(1, bottom_up_), Entry(2, top_down_), Entry(3, eight_bit_), Entry(4, truncated_)};
    table_ = {entries_.data(), entries_.size()};
    RegisterModuleResources(Module(), &table_);
  }
  void TearDown() override { UnregisterModuleResources(Module()); }
  static HINSTANCE Module() {
    static const int record = 0;
    return &record;
  }
  static ResourceEntry Entry(uint32_t id, const std::vector<unsigned char>& data) {
    return {"BITMAP", id, LANG_NEUTRAL_ID, data.data(), data.size()};
  }
  static HIMAGELIST Make(uint32_t id, int32_t width, HRESULT* hr) {
    void* out = nullptr;
    *hr = KVCreateImageList(Module(), id, &out, width, 10, 10);
    return static_cast<HIMAGELIST>(out);
  }

  std::vector<unsigned char> bottom_up_, top_down_, eight_bit_, truncated_;
  std::vector<ResourceEntry> entries_;
  ResourceTable table_{};
};

TEST_F(ImageListTest, TheBitmapIsCutIntoSquaresLeftToRightWhicheverWayItsRowsRun) {
  for (uint32_t id : {1u, 2u}) {
    HRESULT hr = E_FAIL;
    HIMAGELIST list = Make(id, 3, &hr);
    ASSERT_EQ(hr, S_OK) << id;
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    for (int32_t image = 0; image < 3; ++image)
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
          uint32_t rgb = 0;
          ASSERT_TRUE(ImageList_GetPixel(list, image, x, y, &rgb));
          EXPECT_EQ(rgb, StripColour(image * 3 + x, y)) << id << " image " << image << " at " << x << "," << y;
        }
    uint32_t rgb = 0;
    EXPECT_FALSE(ImageList_GetPixel(list, 3, 0, 0, &rgb));
    EXPECT_FALSE(ImageList_GetPixel(list, 0, 3, 0, &rgb));
    EXPECT_TRUE(ImageList_Destroy(list));
  }
}

TEST_F(ImageListTest, BitmapsItCannotCutAreRefused) {
  struct Case {
    uint32_t id;
    int32_t width;
    HRESULT result;
  };
  const Case cases[] = {
      {1, 4, E_INVALIDARG},  // 9 pixels do not make squares of 4
      {1, 0, E_INVALIDARG},
      {3, 3, E_FAIL},        // 8 bits per pixel
      {4, 3, E_FAIL},        // the last row is cut short
  };
  for (const Case& c : cases) {
    HRESULT hr = S_OK;
    HIMAGELIST list = Make(c.id, c.width, &hr);
    EXPECT_EQ(hr, c.result) << c.id << " " << c.width;
    EXPECT_EQ(list, nullptr);
  }
  HRESULT hr = S_OK;
  EXPECT_EQ(Make(99, 3, &hr), nullptr);
  EXPECT_TRUE(FAILED(hr)) << "no such bitmap";
  EXPECT_EQ(KVCreateImageList(Module(), 1, nullptr, 3, 10, 10), E_POINTER);
}

}  // namespace
