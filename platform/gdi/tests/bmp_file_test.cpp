/*
 * Checks the BMP writer from three sides: byte by byte against the file format, through
 * ImageMagick's identify, and by its failures. Each test works in a folder of its own, with a
 * screen context that the fixture holds from start to end. Bitmaps are saved there and the files
 * read back raw or measured. The failure tests also look for files left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gdi/bmp_file.h"
#include "platform/gdi/tests/identify.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian number, so bytes 36 00 00 00 give 54. The top byte is cast first because
// shifting it as an int could reach the sign bit. There is no bounds check: `at` + 3 must lie
// inside the vector.
uint32_t Le32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// What ImageMagick says of the file: "FORMAT WxH".

class BmpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs and the tests of one run apart;
    // leftovers under the same name are cleared first.
    folder_ = fs::temp_directory_path() / ("kv_bmp_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    dc_ = GetDC(nullptr);
  }
  void TearDown() override {
    ReleaseDC(nullptr, dc_);
    // Entries can be removed only from a folder its owner may write, so the rights come back
    // before the removal.
    fs::permissions(folder_, fs::perms::owner_all);
    fs::remove_all(folder_);
  }

  // A 3 x 2 picture: red, green, blue on top; white, black, grey below.
  static HBITMAP SmallPicture() {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Six different colours, so a swapped row, column or colour channel changes the bytes
    // compared.
    const uint32_t top[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    const uint32_t bottom[] = {0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
    for (int x = 0; x < 3; ++x) {
      reinterpret_cast<uint32_t*>(data)[x] = top[x];
      reinterpret_cast<uint32_t*>(data + stride)[x] = bottom[x];
    }
    cairo_surface_mark_dirty(surface);
    HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
    cairo_surface_destroy(surface);
    return bitmap;
  }

  fs::path folder_;
  HDC dc_ = nullptr;
};

TEST_F(BmpFiles, HoldTheTwoHeadersAndPaddedRowsBottomUp) {
  HBITMAP bitmap = SmallPicture();
  const fs::path path = folder_ / "PIC1.tmp";
  ASSERT_EQ(SaveBMPToFile(path.c_str(), bitmap, dc_), S_OK);
  DeleteObject(bitmap);

  const std::vector<unsigned char> b = ReadAll(path);
  // Rows are padded to a multiple of 4 bytes: 3 pixels take 9 and become 12, so the whole file is
  // 14 + 40 + 24 = 78 bytes.
  const size_t row = 12;  // 9 bytes of pixels, padded to 12
  ASSERT_EQ(b.size(), 14u + 40u + 2 * row);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(Le32(b, 2), b.size()) << "file size";
  EXPECT_EQ(Le32(b, 6), 0u) << "reserved";
  EXPECT_EQ(Le32(b, 10), 54u) << "pixels follow the headers";
  EXPECT_EQ(Le32(b, 14), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(Le32(b, 18), 3u);
  EXPECT_EQ(Le32(b, 22), 2u) << "positive height: bottom-up";
  EXPECT_EQ(Le16(b, 26), 1u) << "planes";
  EXPECT_EQ(Le16(b, 28), 24u) << "bits per pixel";
  EXPECT_EQ(Le32(b, 30), 0u) << "BI_RGB";
  EXPECT_EQ(Le32(b, 34), 2 * row) << "image size";
  // Offsets 38 and 42 hold the horizontal and vertical resolution in pixels per metre; 46 and 50
  // hold the palette counts, 0 for a 24-bit picture.
  EXPECT_EQ(Le32(b, 38), 2835u);
  EXPECT_EQ(Le32(b, 42), 2835u);
  EXPECT_EQ(Le32(b, 46), 0u);
  EXPECT_EQ(Le32(b, 50), 0u);
  const std::vector<unsigned char> pixels(b.begin() + 54, b.end());
  const std::vector<unsigned char> expected = {
      0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x80, 0x80, 0, 0, 0,  // bottom row first: white, black, grey
      0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,  // then red, green, blue as B, G, R
  };
  EXPECT_EQ(pixels, expected);
}

TEST_F(BmpFiles, AreWhatImageMagickCallsABmp3OfTheBitmapsSize) {
  // The widths need different padding: 640 pixels take 1920 bytes and none, 1 pixel takes 3 and
  // one more, 33 pixels take 99 and one more.
  for (const auto& [width, height] : {std::pair{640, 480}, std::pair{1, 1}, std::pair{33, 7}}) {
    HBITMAP bitmap = KVCreateBitmap(width, height);
    const fs::path path = folder_ / ("pic_" + std::to_string(width) + ".bmp");
    ASSERT_EQ(SaveBMPToFile(path.c_str(), bitmap, dc_), S_OK);
    DeleteObject(bitmap);
    EXPECT_EQ(IdentifyImage(path), "BMP3 " + std::to_string(width) + "x" + std::to_string(height));
  }
}

TEST_F(BmpFiles, ReplaceAnExistingFileWhole) {
  const fs::path path = folder_ / "PIC2.tmp";
  // The old file is far longer than the new one, so a tail left in place would show in the size.
  // The temporary stream closes at the end of the statement, before the save.
  std::ofstream(path) << std::string(10000, 'x');
  HBITMAP bitmap = KVCreateBitmap(2, 2);
  ASSERT_EQ(SaveBMPToFile(path.c_str(), bitmap, dc_), S_OK);
  DeleteObject(bitmap);
  // Two pixels take 6 bytes, padded to 8, so the file is 54 + 16 = 70 bytes.
  EXPECT_EQ(fs::file_size(path), 14u + 40u + 2 * 8u);
}

TEST_F(BmpFiles, AFileThatCannotBeWrittenIsAFailureAndLeavesNothing) {
  HBITMAP bitmap = KVCreateBitmap(4, 4);
  // The folder "gone" is never made, so the path fails at its parent.
  const fs::path missing_folder = folder_ / "gone" / "PIC3.tmp";
  EXPECT_EQ(SaveBMPToFile(missing_folder.c_str(), bitmap, dc_), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(missing_folder));

  if (geteuid() != 0) {  // root writes anywhere
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked);
    // Read and execute without write lets the folder be entered but no file be created in it.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(SaveBMPToFile((locked / "PIC4.tmp").c_str(), bitmap, dc_), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    // The rights return before the check, and in time for the fixture to remove the folder.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(locked / "PIC4.tmp"));
  }
  EXPECT_TRUE(FAILED(SaveBMPToFile(folder_.c_str(), bitmap, dc_))) << "a folder is no file";
  DeleteObject(bitmap);
}

TEST_F(BmpFiles, NeedALiveBitmapAndContext) {
  HBITMAP bitmap = KVCreateBitmap(2, 2);
  const fs::path path = folder_ / "PIC5.tmp";
  // A context released at once gives a handle that was valid and no longer is.
  HDC released = GetDC(nullptr);
  ReleaseDC(nullptr, released);
  EXPECT_EQ(SaveBMPToFile(path.c_str(), bitmap, released), E_INVALIDARG);
  // Each call has one bad argument among good ones, so the error can be traced to it. The bitmap
  // is deleted last because the first two calls need it alive.
  EXPECT_EQ(SaveBMPToFile(nullptr, bitmap, dc_), E_INVALIDARG);
  DeleteObject(bitmap);
  EXPECT_EQ(SaveBMPToFile(path.c_str(), bitmap, dc_), E_INVALIDARG) << "deleted bitmap";
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
