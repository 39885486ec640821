/*
 * Checks loading of bitmaps from a module's resource table. Two BMP files of the same 2 x 2
 * picture are built in memory, one by the project's own writer and one by hand, and registered
 * next to a broken entry under ids 201 to 203. The tests load them through the plain, toolbar,
 * item and command-picture functions and compare colours and alpha. The table only points at the
 * fixture's vectors, so these must stay unchanged while it is registered.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/framework/com_object.h"
#include "platform/framework/commands/command_picture.h"
#include "platform/gdi/bitmap_resources.h"
#include "platform/gdi/bmp_file.h"

namespace {

namespace fs = std::filesystem;

// A 2 x 2 bitmap: top row grey (the toolbar face) and magenta, bottom row
// black and white, as a 24-bit bottom-up BMP file.
std::vector<unsigned char> StoredBmp() {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // An ARGB32 pixel is one native 32-bit word, 0xAARRGGBB. The second row starts `stride` bytes
  // on, so the offset is added to the byte pointer before the cast.
  reinterpret_cast<uint32_t*>(data)[0] = 0xFFC0C0C0u;
  reinterpret_cast<uint32_t*>(data)[1] = 0xFFFF00FFu;
  reinterpret_cast<uint32_t*>(data + stride)[0] = 0xFF000000u;
  reinterpret_cast<uint32_t*>(data + stride)[1] = 0xFFFFFFFFu;
  cairo_surface_mark_dirty(surface);
  HBITMAP bitmap = KVCreateBitmapFromSurface(surface);
  cairo_surface_destroy(surface);
  // The process id keeps test processes that run side by side from sharing the file.
  const fs::path path = fs::temp_directory_path() / ("kv_bitmap_resource_" + std::to_string(getpid()) + ".bmp");
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(SaveBMPToFile(path.c_str(), bitmap, dc), S_OK);
  ReleaseDC(nullptr, dc);
  DeleteObject(bitmap);
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take raw bytes; formatted reading would skip those that look like
  // white space.
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(path);
  return bytes;
}

// The same picture as a 32-bit top-down BMP.
std::vector<unsigned char> TopDown32Bmp() {
  // The file size is 70: 54 bytes of headers and 4 pixels of 4 bytes. The height -2 is stored
  // little-endian as FE FF FF FF, and its sign marks the rows as top-down.
  std::vector<unsigned char> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                  40, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,  // 2 wide, -2 high
                                  1, 0, 32, 0, 0, 0, 0, 0, 16, 0, 0, 0,            // planes, bits, BI_RGB, size
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Each pixel is blue, green, red and a fourth byte of 0. That byte must not be taken as alpha,
  // since the loaded bitmap is expected to be opaque.
  const unsigned char pixels[] = {0xC0, 0xC0, 0xC0, 0, 0xFF, 0x00, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0};
  b.insert(b.end(), std::begin(pixels), std::end(pixels));
  return b;
}

class ModuleBitmaps : public ::testing::Test {
 protected:
  // Order matters: the entries take the addresses and sizes of the two vectors, and the table
  // takes the address of the entries. Refilling a vector later could leave the registered table
  // pointing at freed memory.
  void SetUp() override {
    stored_ = StoredBmp();
    top_down_ = TopDown32Bmp();
    entries_ = {{"BITMAP", 201, LANG_NEUTRAL_ID, stored_.data(), stored_.size()},
                {"BITMAP", 202, LANG_NEUTRAL_ID, top_down_.data(), top_down_.size()},
                {"BITMAP", 203, LANG_NEUTRAL_ID, kNotABitmap, sizeof kNotABitmap}};
    table_ = {entries_.data(), entries_.size()};
    RegisterModuleResources(Module(), &table_);
  }
  void TearDown() override { UnregisterModuleResources(Module()); }

  static HINSTANCE Module() {
    // Only the address counts: a static object gives a module handle that is unique and stays the
    // same for the whole run.
    static const int kRecord = 0;
    return &kRecord;
  }
  static uint32_t Pixel(HBITMAP bitmap, int32_t x, int32_t y, uint8_t* alpha) {
    // The start value matches none of the expected colours, so a read that writes nothing shows up
    // in the comparison too.
    uint32_t rgb = 0xDEAD;
    EXPECT_TRUE(KVGetBitmapPixel(bitmap, x, y, &rgb, alpha));
    return rgb;
  }

  // The signature is right but the headers are cut off after four bytes, so a loader that checks
  // only "BM" would be caught.
  static constexpr unsigned char kNotABitmap[] = {'B', 'M', 0, 0};
  std::vector<unsigned char> stored_, top_down_;
  std::vector<ResourceEntry> entries_;
  ResourceTable table_{};
};

TEST_F(ModuleBitmaps, LoadAsStoredEitherWayUpAndOpaque) {
  // Both row orders must give the same picture; a loader that ignored the sign of the height would
  // swap grey with black.
  for (uint32_t id : {201u, 202u}) {
    HBITMAP bitmap = LoadBitmap(Module(), id);
    ASSERT_NE(bitmap, nullptr) << id;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(KVGetBitmapSize(bitmap, &width, &height));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    uint8_t alpha = 0;
    EXPECT_EQ(Pixel(bitmap, 0, 0, &alpha), 0xC0C0C0u) << id;
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(Pixel(bitmap, 1, 0, &alpha), 0xFF00FFu) << id;
    EXPECT_EQ(Pixel(bitmap, 0, 1, &alpha), 0x000000u) << id;
    EXPECT_EQ(Pixel(bitmap, 1, 1, &alpha), 0xFFFFFFu) << id;
    DeleteObject(bitmap);
  }
}

TEST_F(ModuleBitmaps, ToolbarPicturesLoseTheButtonFaceAndItemPicturesTheirCornerColour) {
  HBITMAP toolbar = KVLoadToolbarBitmap(Module(), 201);
  uint8_t alpha = 255;
  // Only the alpha matters here, so the returned colour is dropped. `alpha` starts at 255, so the
  // 0 expected next must come from the bitmap.
  Pixel(toolbar, 0, 0, &alpha);
  EXPECT_EQ(alpha, 0) << "the grey face";
  Pixel(toolbar, 1, 0, &alpha);
  EXPECT_EQ(alpha, 255);
  DeleteObject(toolbar);

  // The item picture of the magenta-cornered variant: its top-left is grey
  // here too, so grey goes and magenta stays.
  HBITMAP item = KVLoadItemBitmap(Module(), 202);
  Pixel(item, 0, 0, &alpha);
  EXPECT_EQ(alpha, 0);
  Pixel(item, 1, 0, &alpha);
  EXPECT_EQ(alpha, 255);
  Pixel(item, 1, 1, &alpha);
  EXPECT_EQ(alpha, 255);
  DeleteObject(item);
}

TEST_F(ModuleBitmaps, AMissingOrUnreadableBitmapGivesNone) {
  EXPECT_EQ(LoadBitmap(Module(), 999), nullptr);
  EXPECT_EQ(LoadBitmap(Module(), 203), nullptr);
  EXPECT_EQ(KVLoadToolbarBitmap(Module(), 203), nullptr);
  // A second static object has another address, and no table is registered under it.
  static const int kOther = 0;
  EXPECT_EQ(KVLoadItemBitmap(&kOther, 201), nullptr) << "another module's table";
}

}  // namespace

namespace {

// A command whose main entry has command id 201, the module's bitmap.
class PicturedCommand : public TComObjectRoot, public TPropertyObjectCommand {
 public:
  explicit PicturedCommand(HINSTANCE module) { Init("Pictured", "", 0, 0, 201, 1, 0, 1, module, GUID_NULL); }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectCommand>(this, iid, ppv);
  }
};

// The command id doubles as the resource id, so the picture found is entry 201 of the table that
// the fixture registered.
TEST_F(ModuleBitmaps, ACommandsPictureIsTheBitmapOfItsCommandIdForItsMainEntryOnly) {
  TComObject<PicturedCommand>* made = nullptr;
  ASSERT_EQ(TComObject<PicturedCommand>::Create(&made, Module()), S_OK);
  // The first object goes into a ComPtr at once, since `made` is reused for the second object
  // below.
  ComPtr<TComObject<PicturedCommand>> command = ComPtr<TComObject<PicturedCommand>>::Adopt(made);
  HBITMAP picture = KVLoadCommandPicture(*command.Get(), 0);
  ASSERT_NE(picture, nullptr);
  int32_t width = 0, height = 0;
  EXPECT_TRUE(KVGetBitmapSize(picture, &width, &height));
  DeleteObject(picture);
  EXPECT_EQ(KVLoadCommandPicture(*command.Get(), 1), nullptr) << "sub-commands have no picture";
  // The second command differs only in its null module, so the missing picture can be put down to
  // that.
  ASSERT_EQ(TComObject<PicturedCommand>::Create(&made, nullptr), S_OK);
  ComPtr<TComObject<PicturedCommand>> without = ComPtr<TComObject<PicturedCommand>>::Adopt(made);
  EXPECT_EQ(KVLoadCommandPicture(*without.Get(), 0), nullptr) << "no module";
}

}  // namespace
