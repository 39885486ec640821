// Drawing in memory as the CAD icons are made: a transparent 16 x 16
// bitmap in a memory context, a point symbol painted into it, the bitmap
// taken into a masked image list, an icon of it, and a GDI+ bitmap of the
// icon saved as an RGBA PNG. pngcheck and GDAL judge the saved file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "platform/gdi/gdiplus.h"
#include "platform/gdi/image_list.h"
#include "platform/gdi/point_symbols.h"

namespace {

namespace fs = std::filesystem;
using Pixel = std::pair<int, int>;

// Runs a shell command and returns its output, with error output mixed in so that a failed check
// can show it. `status` gets what pclose reports, 0 for a command that ended well, or -1 when the
// pipe could not be opened.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) out += buffer.data();
  *status = pclose(pipe);
  return out;
}

// The pixels of a bitmap whose alpha is not 0, each checked to be exactly
// `rgb` and opaque.
std::set<Pixel> PaintedPixels(HBITMAP bitmap, uint32_t rgb) {
  std::set<Pixel> painted;
  int32_t width = 0, height = 0;
  // If the size cannot be read, both stay 0 and the set comes back empty, which callers see as
  // nothing painted.
  KVGetBitmapSize(bitmap, &width, &height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t colour = 0;
      uint8_t alpha = 0;
      KVGetBitmapPixel(bitmap, x, y, &colour, &alpha);
      if (alpha == 0) {
        EXPECT_EQ(colour, 0u) << "transparent pixels are clear, at " << x << "," << y;
        continue;
      }
      EXPECT_EQ(alpha, 255) << x << "," << y;
      EXPECT_EQ(colour, rgb) << x << "," << y;
      painted.insert({x, y});
    }
  return painted;
}

// A 16 x 16 memory bitmap with one symbol painted at (8, 8), as the icon
// writer makes it.
struct PaintedIcon {
  // Leaves the bitmap painted and already out of the context. That order matters: a bitmap can be
  // in only one context at a time and cannot be deleted while selected, so callers may select it
  // elsewhere and the destructor can delete it.
  explicit PaintedIcon(uint32_t symbol, COLORREF colour = RGB(255, 0, 0)) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(nullptr, 16, 16);
    old = SelectObject(dc, bitmap);
    EXPECT_NE(old, nullptr);
    EXPECT_TRUE(KVPaintPointImage(dc, CPoint{8, 8}, symbol, colour, 1.0));
    // Selecting returns what was selected before, here the bitmap just painted.
    EXPECT_EQ(SelectObject(dc, old), bitmap);
  }
  ~PaintedIcon() {
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

// Walks one bitmap through a context: nothing selected, selected, refused by a second context, put
// back, deleted. The deletion is tried once while the bitmap is selected, where it must fail, and
// again at the end, where it must work.
TEST(MemoryDrawing, NewBitmapsAreTransparentAndContextsHoldOneBitmapAtATime) {
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 16, 16);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(PaintedPixels(bitmap, 0).empty());
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(KVIsDC(dc));
  EXPECT_EQ(KVGetSelectedBitmap(dc), nullptr);
  EXPECT_FALSE(KVPaintPointImage(dc, CPoint{8, 8}, 0, 0, 1.0)) << "nothing to paint into yet";
  HGDIOBJ old = SelectObject(dc, bitmap);
  // A fresh context hands back a non-null object even though KVGetSelectedBitmap reports none. It
  // must be kept, because selecting it again is how the bitmap is taken out.
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(KVGetSelectedBitmap(dc), bitmap);
  HDC other = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(other, bitmap), nullptr) << "a bitmap is in one context at a time";
  EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap is not deleted";
  EXPECT_EQ(SelectObject(dc, old), bitmap);
  EXPECT_EQ(KVGetSelectedBitmap(dc), nullptr);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "memory contexts are deleted, not released";
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 16), nullptr);
  // The value is no context that was ever handed out, so the call must look the handle up and not
  // just test it for null.
  EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(uintptr_t{0x99})), nullptr) << "a dead context";
}

TEST(PointSymbols, EachSymbolPaintsItsShapeExactlyInItsColour) {
  // The expected shape at scale 1 around (8, 8). A `pixels` of 0 means the exact count is not
  // checked, only the points listed and the lower limit below.
  struct Case {
    uint32_t symbol;
    size_t pixels;                 // how many pixels it paints
    std::vector<Pixel> includes;   // some of them
    std::vector<Pixel> excludes;   // and some it leaves
  };
  // With arms of 5 the shapes span 3 to 13. The counts leave out shared pixels: a cross is 11 + 11
  // - 1 = 21, the square outline 4 x 10 = 40, the diamond 4 x 5 = 20, and the filled square, with
  // half size 4, is 9 x 9 = 81.
  const Case cases[] = {
      {0, 9, {{7, 7}, {9, 9}}, {{6, 8}}},
      {1, 21, {{3, 8}, {13, 8}, {8, 3}, {8, 13}}, {{9, 9}}},
      {2, 21, {{3, 3}, {13, 13}, {3, 13}, {13, 3}}, {{8, 9}}},
      {3, 0, {{3, 8}, {13, 8}, {8, 3}, {8, 13}}, {{8, 8}}},  // an outline: counted below
      {4, 40, {{3, 3}, {13, 13}, {3, 8}}, {{8, 8}}},
      {5, 0, {{8, 3}, {3, 13}, {13, 13}}, {{8, 8}}},
      {6, 20, {{8, 3}, {13, 8}, {8, 13}, {3, 8}}, {{8, 8}}},
      {7, 81, {{4, 4}, {12, 12}}, {{3, 3}}},
      {99, 9, {{7, 7}, {9, 9}}, {{6, 8}}},               // unknown numbers draw a dot
      {0x40000007, 81, {{4, 4}}, {}},                    // flag bits are not part of the number
  };
  for (const Case& c : cases) {
    // Red, green and blue differ, so channels in the wrong order would not read back as 0x123456.
    // Each case starts from a new transparent bitmap, so no pixel is left from the last one.
    PaintedIcon icon(c.symbol, RGB(0x12, 0x34, 0x56));
    const std::set<Pixel> painted = PaintedPixels(icon.bitmap, 0x123456);
    if (c.pixels != 0) EXPECT_EQ(painted.size(), c.pixels) << "symbol " << c.symbol;
    // The smallest shape, the dot, has 9 pixels, so this holds for the outlines without an exact
    // count as well.
    EXPECT_GT(painted.size(), 8u) << "symbol " << c.symbol;
    for (const Pixel& p : c.includes)
      EXPECT_TRUE(painted.count(p)) << "symbol " << c.symbol << " at " << p.first << "," << p.second;
    for (const Pixel& p : c.excludes)
      EXPECT_FALSE(painted.count(p)) << "symbol " << c.symbol << " at " << p.first << "," << p.second;
  }
}

// The mask colour is black in both halves of the test. A bitmap that has transparent pixels keeps
// its own alpha, so its black symbol survives; a fully opaque one loses its black pixels.
TEST(ImageLists, MaskedAddKeepsPaintedAlphaAndMasksOpaquePictures) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
  ASSERT_NE(list, nullptr);
  PaintedIcon black_symbol(7, RGB(0, 0, 0));
  EXPECT_EQ(ImageList_AddMasked(list, black_symbol.bitmap, RGB(0, 0, 0)), 0);
  // The start values are the opposite of what is expected, so the checks pass only if the call
  // writes both.
  uint32_t rgb = 1;
  uint8_t alpha = 0;
  ASSERT_TRUE(ImageList_GetPixel(list, 0, 8, 8, &rgb, &alpha));
  EXPECT_EQ(rgb, 0u);
  EXPECT_EQ(alpha, 255) << "a black symbol stays visible on its transparent start";
  ASSERT_TRUE(ImageList_GetPixel(list, 0, 0, 0, &rgb, &alpha));
  EXPECT_EQ(alpha, 0);

  // An opaque picture (as resources are) loses its pixels of the mask colour.
  HBITMAP opaque = KVCreateBitmap(32, 16);  // white: two images
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, opaque);
  // The black square covers 4 to 12 in the left half, so (8, 8) should be masked and (0, 0) should
  // stay white.
  KVPaintPointImage(dc, CPoint{8, 8}, 7, RGB(0, 0, 0), 1.0);
  SelectObject(dc, old);
  DeleteDC(dc);
  // A picture 32 wide is cut into two images of 16, numbered 1 and 2. The call returns the first
  // number, and the count rises from 1 to 3.
  EXPECT_EQ(ImageList_AddMasked(list, opaque, RGB(0, 0, 0)), 1);
  EXPECT_EQ(ImageList_GetImageCount(list), 3);
  ASSERT_TRUE(ImageList_GetPixel(list, 1, 8, 8, &rgb, &alpha));
  EXPECT_EQ(alpha, 0) << "masked";
  ASSERT_TRUE(ImageList_GetPixel(list, 1, 0, 0, &rgb, &alpha));
  EXPECT_EQ(rgb, 0xFFFFFFu);
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(ImageList_AddMasked(list, KVCreateBitmap(16, 8), 0), -1) << "a picture of another height";
  DeleteObject(opaque);

  HICON icon = ImageList_GetIcon(list, 0, ILD_TRANSPARENT);
  ASSERT_TRUE(KVIsIcon(icon));
  // The surface comes with a reference for the caller, which is given back below, before the icon
  // is destroyed.
  cairo_surface_t* pixels = KVGetIconSurface(icon);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(pixels), 16);
  cairo_surface_destroy(pixels);
  // The list holds images 0 to 2, so 3 is the first number past the end.
  EXPECT_EQ(ImageList_GetIcon(list, 3, 0), nullptr);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_TRUE(ImageList_Destroy(list));
}

// Gives each test a running GDI+ session and a temporary folder of its own, and undoes both
// afterwards.
class GdiplusSession : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token_, &input, nullptr), Gdiplus::Ok);
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kvgdi-png-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The switch belongs to no object and outlives a test, so it is set back here for tests that
    // turned the PNG encoder off.
    kvgdi::SetPngEncoderInstalled(true);
    Gdiplus::GdiplusShutdown(token_);
    fs::remove_all(dir_);
  }
  // Lists the encoders in the usual two steps: ask for count and size in bytes, then fetch into a
  // buffer of that size. The names are copied into strings while the buffer still exists.
  std::vector<std::string> MimeTypes() {
    uint32_t count = 0, size = 0;
    EXPECT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::Ok);
    std::vector<unsigned char> buffer(size);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    EXPECT_EQ(Gdiplus::GetImageEncoders(count, size, encoders), Gdiplus::Ok);
    std::vector<std::string> types;
    for (uint32_t i = 0; i < count; ++i) {
      std::string mime;
      // The names are UTF-16; narrowing each unit is enough because MIME types are plain ASCII.
      for (const char16_t* c = encoders[i].MimeType; *c != 0; ++c) mime += static_cast<char>(*c);
      types.push_back(mime);
    }
    return types;
  }
  // An icon of a painted symbol, through the image list.
  static HICON SymbolIcon(uint32_t symbol, COLORREF colour) {
    // The painted bitmap and the list are both gone when the icon is returned, so the icon must
    // not depend on them. The caller has to destroy it.
    PaintedIcon painted(symbol, colour);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1);
    ImageList_AddMasked(list, painted.bitmap, RGB(0, 0, 0));
    HICON icon = ImageList_GetIcon(list, 0, ILD_TRANSPARENT);
    ImageList_Destroy(list);
    return icon;
  }

  uintptr_t token_ = 0;
  fs::path dir_;
};

TEST_F(GdiplusSession, EncodersListBmpAndPngUnlessPngIsRemoved) {
  EXPECT_EQ(MimeTypes(), (std::vector<std::string>{"image/bmp", "image/png"}));
  kvgdi::SetPngEncoderInstalled(false);
  EXPECT_EQ(MimeTypes(), (std::vector<std::string>{"image/bmp"}));
  uint32_t count = 0, size = 0;
  ASSERT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::Ok);
  // The 100 spare bytes leave room to write, so the refusal comes from a count and size that do
  // not match the ones reported.
  std::vector<unsigned char> buffer(size + 100);
  EXPECT_EQ(Gdiplus::GetImageEncoders(count + 1, size, reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data())),
            Gdiplus::InvalidParameter);
}

TEST_F(GdiplusSession, IconsAreSavedAsRgbaPngsWithATransparentBackground) {
  HICON icon = SymbolIcon(7, RGB(0, 0, 0));  // black: the hardest case for a mask
  Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromHICON(icon);
  DestroyIcon(icon);  // the bitmap has its own copy
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetLastStatus(), Gdiplus::Ok);
  EXPECT_EQ(bitmap->GetWidth(), 16u);
  const fs::path png = dir_ / "1.png";
  // Passes the path as UTF-16, while the other tests use the narrow overload, so both get covered.
  ASSERT_EQ(bitmap->Save(png.u16string().c_str(), &Gdiplus::kPngEncoderClsid), Gdiplus::Ok);
  delete bitmap;

  int status = 0;
#ifdef KV_PNGCHECK_PATH
  const std::string check = RunCommand(std::string(KV_PNGCHECK_PATH) + " '" + png.string() + "'", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("16x16, 32-bit RGB+alpha"), std::string::npos) << check;
#else
  ADD_FAILURE() << "pngcheck was not found when the build was configured (Debian: pngcheck)";
#endif
  // The four points are the corner of the picture, the middle of the symbol, the symbol's own
  // corner at 8 - 4 = 4, and the pixel just outside it. The expected text gives each as x,y and
  // then red, green, blue, alpha.
  const std::string pixels =
      RunCommand(std::string("/usr/bin/python3 ") + KV_GDI_TEST_DIR + "/png_pixels.py '" + png.string() + "' 0,0 8,8 4,4 3,3",
          &status);
  ASSERT_EQ(status, 0) << pixels << " (GDAL's python3-gdal judges the pixels)";
  EXPECT_EQ(pixels, "bands 4 size 16x16\n0,0 0 0 0 0\n8,8 0 0 0 255\n4,4 0 0 0 255\n3,3 0 0 0 0\n");
}

// A saved picture takes the mode the umask gives any new file; one saved
// again over a picture its owner made private stays private.
TEST_F(GdiplusSession, APictureTakesTheUmaskAndOneSavedAgainKeepsItsMode) {
  // A new file asks for 0666, and a umask of 002 takes away writing by others, which leaves 0664.
  // The umask belongs to the whole process, so the old one is kept and put back at the end.
  const mode_t saved_mask = umask(002);
  HICON icon = SymbolIcon(2, RGB(0x40, 0x40, 0x40));
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromHICON(icon));
  DestroyIcon(icon);
  ASSERT_TRUE(bitmap);
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    char text[8] = "missing";
    // 07777 strips the file type and keeps the permission bits. Four octal digits fit the buffer,
    // and "missing" stays in it when the file cannot be found.
    if (stat(path.c_str(), &info) == 0) std::snprintf(text, sizeof text, "%04o", unsigned(info.st_mode & 07777));
    return std::string(text);
  };
  const struct {
    const char* what;
    const CLSID& encoder;
    fs::path path;
  } pictures[] = {{"PNG", Gdiplus::kPngEncoderClsid, dir_ / "point2.png"},
                  {"BMP", Gdiplus::kBmpEncoderClsid, dir_ / "point2.bmp"}};
  for (const auto& picture : pictures) {
    SCOPED_TRACE(picture.what);
    ASSERT_EQ(bitmap->Save(picture.path.string().c_str(), &picture.encoder), Gdiplus::Ok);
    EXPECT_EQ(mode_of(picture.path), "0664") << "a new picture";
    // 0600 differs from what the umask gives, so a save that replaced the file without carrying
    // its mode over would show as 0664.
    ASSERT_EQ(chmod(picture.path.c_str(), 0600), 0);
    ASSERT_EQ(bitmap->Save(picture.path.string().c_str(), &picture.encoder), Gdiplus::Ok);
    EXPECT_EQ(mode_of(picture.path), "0600") << "saved again";
  }
  umask(saved_mask);
}

TEST_F(GdiplusSession, ColouredSymbolsKeepTheirColourInTheFile) {
  // 0x20, 0x80 and 0xF0 are the 32, 128 and 240 expected below. The dot covers 7 to 9, so (15, 15)
  // is background.
  HICON icon = SymbolIcon(0, RGB(0x20, 0x80, 0xF0));
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromHICON(icon));
  DestroyIcon(icon);
  const fs::path png = dir_ / "point3.png";
  ASSERT_EQ(bitmap->Save(png.string().c_str(), &Gdiplus::kPngEncoderClsid), Gdiplus::Ok);
  int status = 0;
  const std::string pixels =
      RunCommand(std::string("/usr/bin/python3 ") + KV_GDI_TEST_DIR + "/png_pixels.py '" + png.string() + "' 8,8 15,15",
          &status);
  ASSERT_EQ(status, 0) << pixels;
  EXPECT_EQ(pixels, "bands 4 size 16x16\n8,8 32 128 240 255\n15,15 0 0 0 0\n");
}

// Tries a missing folder, an unknown encoder and a removed encoder in turn. The BMP save after
// them shows that the bitmap itself was fine all along.
TEST_F(GdiplusSession, FailuresAreStatusesAndLeaveNoFile) {
  HICON icon = SymbolIcon(1, RGB(255, 0, 0));
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromHICON(icon));
  DestroyIcon(icon);
  const fs::path unwritable = dir_ / "no" / "such" / "1.png";
  EXPECT_EQ(bitmap->Save(unwritable.string().c_str(), &Gdiplus::kPngEncoderClsid), Gdiplus::Win32Error);
  const CLSID unknown = MakeGuid("557CF401-1A04-11D3-9A73-0000F81EF32E");
  EXPECT_EQ(bitmap->Save((dir_ / "x.jpg").string().c_str(), &unknown), Gdiplus::UnknownImageFormat);
  kvgdi::SetPngEncoderInstalled(false);
  EXPECT_EQ(bitmap->Save((dir_ / "x.png").string().c_str(), &Gdiplus::kPngEncoderClsid), Gdiplus::UnknownImageFormat);
  EXPECT_EQ(bitmap->Save((dir_ / "x.bmp").string().c_str(), &Gdiplus::kBmpEncoderClsid), Gdiplus::Ok);
  // Counts the entries of the folder: the one BMP saved makes 1, so even an empty file left by a
  // failed save would break the check.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "only the BMP";

  // A null icon still gives an object, and its status carries the failure. The BMP encoder is used
  // for the save because PNG is still turned off, so the error must come from the bitmap.
  std::unique_ptr<Gdiplus::Bitmap> none(Gdiplus::Bitmap::FromHICON(nullptr));
  EXPECT_EQ(none->GetLastStatus(), Gdiplus::InvalidParameter);
  EXPECT_EQ(none->Save((dir_ / "y.png").string().c_str(), &Gdiplus::kBmpEncoderClsid), Gdiplus::InvalidParameter);
}

TEST(Gdiplus, NothingWorksBeforeStartUpAndEachTokenEndsOnce) {
  // Needs a process with no session open, which holds after the fixture's tests because each one
  // shuts its own down.
  ASSERT_FALSE(kvgdi::GdiplusRunning());
  uint32_t count = 0, size = 0;
  EXPECT_EQ(Gdiplus::GetImageEncodersSize(&count, &size), Gdiplus::GdiplusNotInitialized);
  std::unique_ptr<Gdiplus::Bitmap> early(Gdiplus::Bitmap::FromHICON(nullptr));
  EXPECT_EQ(early->GetLastStatus(), Gdiplus::GdiplusNotInitialized);

  Gdiplus::GdiplusStartupInput input;
  uintptr_t first = 0, second = 0;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&first, &input, nullptr), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::GdiplusStartup(&second, &input, nullptr), Gdiplus::Ok);
  Gdiplus::GdiplusShutdown(first);
  EXPECT_TRUE(kvgdi::GdiplusRunning()) << "the second start-up still holds";
  // The token is already spent, so this second shutdown should change nothing; the session behind
  // `second` ends with its own token.
  Gdiplus::GdiplusShutdown(first);
  Gdiplus::GdiplusShutdown(second);
  EXPECT_FALSE(kvgdi::GdiplusRunning());
  // `input` worked twice above with its default version, so the refusal comes from this field
  // alone.
  input.GdiplusVersion = 2;
  EXPECT_EQ(Gdiplus::GdiplusStartup(&first, &input, nullptr), Gdiplus::InvalidParameter);
}

}  // namespace
