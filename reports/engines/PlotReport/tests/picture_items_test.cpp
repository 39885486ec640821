/*
 * Runs the picture report engines against a live host job and checks what they leave behind, both
 * on disk and on screen. Run starts an item session and returns the path of its item file;
 * PictureOf reads the picture name out of that file, and IdentifyImage and ReadBmp then check the
 * picture itself. The other half of the tests is about side effects: a view that was closed, open,
 * minimised or resized before the run must be found in the same state after it. The last tests
 * make the run fail and check the answer as well as the state of the view.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

#include "platform/host/objects/host_classes.h"
#include "platform/host/views/host_view.h"
#include "platform/gdi/tests/identify.h"
#include "platform/host/views/property_object_view.h"
#include "platform/ui/window.h"
#include "report_pictures_fixture.h"
#include "platform/host/views/tests/view_test_job.h"
#include "reports/engines/PlotReport/plot_report_ids.h"

namespace report_pictures {

using namespace kv::views::testing;
namespace {

namespace fs = std::filesystem;

// A run gives this answer both when the view cannot be opened and when the finished picture cannot
// be saved.
constexpr HRESULT kNoPicture = MakeHResult(0x000400A2u);
constexpr HRESULT kOutOfRange = MakeHResult(0x80040012u);
// Property ids on the engine's options object. The two sizes are four-byte values set through
// SetOption, while the flag is a single byte and goes through SetFlag.
constexpr int32_t kWidth = 10, kHeight = 11, kUseOriginalSize = 12;

// The item file is compared byte for byte with this text, so spacing, attribute order and the
// closing tags all matter.
std::string Fragment(const std::string& picture, const char* alt) {
  return "<body><img src=\"" + picture + "\" alt=\"" + alt + "\" align=\"absmiddle\" /><p /><br /></body>";
}

// The picture file a picture item file names: the src of its fragment,
// in the temporary folder beside the item.
fs::path PictureOf(const std::vector<unsigned char>& item, const fs::path& folder) {
  std::string text;
  // Skips the two bytes FF FE and keeps the low byte of each UTF-16LE unit, which is enough
  // because the fragment is ASCII.
  for (size_t i = 2; i + 1 < item.size(); i += 2) text += static_cast<char>(item[i]);
  const size_t start = text.find("src=\"") + 5;
  return folder / text.substr(start, text.find('"', start) - start);
}

// A 24-bit BMP held as its raw file bytes, so the pixels start at offset 54, straight after the
// headers.
struct Bmp {
  int width = 0, height = 0;
  std::vector<unsigned char> bytes;
  // 0xRRGGBB of pixel (x, y), y from the top.
  uint32_t Pixel(double fx, double fy) const {
    const int x = static_cast<int>(std::floor(fx)), y = static_cast<int>(std::floor(fy));
    // Rows are padded to a multiple of four bytes: a width of 10 gives 30 bytes of pixels and a
    // stride of (30 + 3) & ~3 = 32.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    // Rows are stored bottom up, so y = 0 in a picture 480 high is stored row 479. Within a pixel
    // the bytes run blue, green, red, hence p[2] as the high part of the result.
    const unsigned char* p = bytes.data() + 54 + stride * static_cast<size_t>(height - 1 - y) + x * 3;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
};

// A file shorter than the headers gives width and height 0, and Pixel must not be called on such a
// result.
Bmp ReadBmp(const fs::path& path) {
  Bmp bmp;
  bmp.bytes = ReportPictures::ReadBytes(path);
  if (bmp.bytes.size() < 54) return bmp;
  // Header fields are little-endian and may be unaligned, so they are put together byte by byte;
  // width is at offset 18 and height at 22.
  auto le32 = [&](size_t at) {
    return static_cast<int>(bmp.bytes[at] | bmp.bytes[at + 1] << 8 | bmp.bytes[at + 2] << 16 | bmp.bytes[at + 3] << 24);
  };
  bmp.width = le32(18);
  bmp.height = le32(22);
  return bmp;
}


using PictureItems = ReportPictures;

TEST_F(PictureItems, AClosedViewIsOpenedPicturedAtItsSizeAndClosedAgain) {
  ComPtr<IReportEngine> engine = Engine(CLSID_MapViewReportEngine);
  // Makes sure that the run itself has to open the view; otherwise the check for closing it again
  // would prove nothing.
  ASSERT_FALSE(ViewOpen(CLSID_HostMapView));
  const RunResult run = Run(engine.Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_EQ(run.ended, S_OK);
  EXPECT_FALSE(ViewOpen(CLSID_HostMapView)) << "closed again";

  const std::vector<unsigned char> item = ReadBytes(run.item_file);
  // The picture is looked for beside the item file, so the next check also proves that the item
  // file was written to the private temporary folder.
  const fs::path picture = PictureOf(item, fs::path(run.item_file).parent_path());
  EXPECT_EQ(picture.parent_path(), temp_dir_);
  EXPECT_EQ(picture.filename().string().substr(0, 3), "PIC");
  EXPECT_EQ(item, Utf16File(Fragment(picture.filename().string(), "Map View"))) << "FF FE and the fragment only";
  EXPECT_EQ(IdentifyImage(picture), "BMP3 640x480");
  const Bmp bmp = ReadBmp(picture);
  // The expected marks are fractional positions worked out from the job's coordinates; Pixel
  // rounds them down to the pixel they fall in.
  for (const auto& [x, y] : ExpectedMarks(640, 480)) EXPECT_EQ(bmp.Pixel(x, y), 0x000000u) << x << "," << y;
  // The marks keep a margin of 20 pixels, so a pixel this near the corner must show plain
  // background.
  EXPECT_EQ(bmp.Pixel(3, 3), 0xFFFFFFu);
}

TEST_F(PictureItems, EachEngineWritesItsOwnAlternativeText) {
  const struct {
    const CLSID* engine;
    const char* alt;
  } cases[] = {{&CLSID_CADViewReportEngine, "CAD View"}, {&CLSID_OccupationViewReportEngine, "Occupation View"}};
  for (const auto& c : cases) {
    // The temporary engine pointer lives until the end of the full expression, so the engine stays
    // alive for the whole run.
    const RunResult run = Run(Engine(*c.engine).Get());
    ASSERT_EQ(run.started, S_OK) << c.alt;
    const std::vector<unsigned char> item = ReadBytes(run.item_file);
    const fs::path picture = PictureOf(item, temp_dir_);
    EXPECT_EQ(item, Utf16File(Fragment(picture.filename().string(), c.alt)));
    EXPECT_EQ(IdentifyImage(picture), "BMP3 640x480") << c.alt;
  }
}

TEST_F(PictureItems, AnOpenViewAtItsOwnSizeIsPicturedUntouchedAndStaysOpen) {
  ASSERT_EQ(RunViewCommand(CLSID_HostCadView), S_OK);
  ComPtr<IPropertyObjectView> view;
  KVCoFindView(root_.Get(), job_, CLSID_HostCadView, &view);
  // Taken after the view is open, so that a paint caused by the run would show as a difference.
  const int32_t paints = kv::views::THostView::From(view.Get())->PaintCount();
  const RunResult run = Run(Engine(CLSID_CADViewReportEngine).Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_TRUE(ViewOpen(CLSID_HostCadView));
  EXPECT_EQ(kv::views::THostView::From(view.Get())->PaintCount(), paints) << "no redraw command was sent";
  EXPECT_EQ(IdentifyImage(PictureOf(ReadBytes(run.item_file), temp_dir_)), "BMP3 640x480");
}

TEST_F(PictureItems, AMinimisedFrameIsShownForThePictureAndMinimisedAgain) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView), S_OK);
  HWND window = ViewWindow(CLSID_HostMapView);
  HWND frame = GetParent(window);
  // Minimises the frame around the view, not the view window, because the frame is what the run
  // has to restore and minimise again.
  ShowWindow(frame, SW_SHOWMINIMIZED);
  const RunResult run = Run(Engine(CLSID_MapViewReportEngine).Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_TRUE(IsIconic(frame));
  // The same window handle shows that the existing view was used and not closed and opened anew.
  EXPECT_EQ(ViewWindow(CLSID_HostMapView), window);
  EXPECT_EQ(IdentifyImage(PictureOf(ReadBytes(run.item_file), temp_dir_)), "BMP3 640x480");
}

TEST_F(PictureItems, AGivenSizeIsUsedForThePictureAndTheWindowGetsItsSizeBack) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView), S_OK);
  HWND window = ViewWindow(CLSID_HostMapView);
  // A position and size unlike both the default 640x480 and the requested 320x200, so that a wrong
  // restore cannot pass by chance.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 12, 34, 700, 500, SWP_NOZORDER));
  ComPtr<IReportEngine> engine = Engine(CLSID_MapViewReportEngine);
  ASSERT_EQ(SetOption(engine.Get(), kWidth, 320), S_OK);
  ASSERT_EQ(SetOption(engine.Get(), kHeight, 200), S_OK);
  // The given width and height count only once this flag is cleared, since a new item has it set.
  ASSERT_EQ(SetFlag(engine.Get(), kUseOriginalSize, 0), S_OK);
  const RunResult run = Run(engine.Get());
  ASSERT_EQ(run.started, S_OK);
  const fs::path picture = PictureOf(ReadBytes(run.item_file), temp_dir_);
  EXPECT_EQ(IdentifyImage(picture), "BMP3 320x200");
  const Bmp bmp = ReadBmp(picture);
  for (const auto& [x, y] : ExpectedMarks(320, 200)) EXPECT_EQ(bmp.Pixel(x, y), 0x000000u);
  CRect rect;
  GetWindowRect(window, &rect);
  // The rectangle holds edges, not sizes: 12 + 700 = 712 and 34 + 500 = 534.
  EXPECT_EQ(rect, CRect(12, 34, 712, 534)) << "size back, position never moved";
  ComPtr<IPropertyObjectView> view;
  KVCoFindView(root_.Get(), job_, CLSID_HostMapView, &view);
  EXPECT_EQ(kv::views::THostView::From(view.Get())->PaintedSize(), (CSize{700, 500})) << "redrawn at its own size";
}

// Joins the two cases above: the frame has to be shown and the window resized, and both must be
// undone.
TEST_F(PictureItems, AGivenSizeWhileTheFrameIsMinimisedLeavesTheFrameMinimised) {
  ASSERT_EQ(RunViewCommand(CLSID_HostOccupationView), S_OK);
  HWND frame = GetParent(ViewWindow(CLSID_HostOccupationView));
  ShowWindow(frame, SW_SHOWMINIMIZED);
  ComPtr<IReportEngine> engine = Engine(CLSID_OccupationViewReportEngine);
  SetOption(engine.Get(), kWidth, 400);
  SetOption(engine.Get(), kHeight, 300);
  SetFlag(engine.Get(), kUseOriginalSize, 0);
  const RunResult run = Run(engine.Get());
  ASSERT_EQ(run.started, S_OK);
  EXPECT_TRUE(IsIconic(frame));
  EXPECT_EQ(IdentifyImage(PictureOf(ReadBytes(run.item_file), temp_dir_)), "BMP3 400x300");
}

TEST_F(PictureItems, WidthAndHeightTakeOneTo3000) {
  ComPtr<IReportEngine> engine = Engine(CLSID_CADViewReportEngine);
  ComPtr<IPropertyObject> options = engine.As<IPropertyObject>();
  for (int32_t id : {kWidth, kHeight}) {
    EXPECT_EQ(SetOption(engine.Get(), id, 0), kOutOfRange);
    EXPECT_EQ(SetOption(engine.Get(), id, 3001), kOutOfRange);
    // Starts at 99 so that reading 0 proves the property was really read and that neither refused
    // value was stored.
    uint32_t value = 99;
    options->get_Value_raw(id, &value, 0);
    EXPECT_EQ(value, 0u) << "a refused value leaves the field";
    // Both ends of the range are accepted; 0 and 3001 are the nearest values outside it.
    EXPECT_EQ(SetOption(engine.Get(), id, 1), S_OK);
    EXPECT_EQ(SetOption(engine.Get(), id, 3000), S_OK);
    options->get_Value_raw(id, &value, 0);
    EXPECT_EQ(value, 3000u);
  }
  // The flag is read into one byte, the width it is stored in.
  uint8_t original = 0;
  options->get_Value_raw(kUseOriginalSize, &original, 0);
  EXPECT_EQ(original, 1) << "a new item pictures the view at its own size";
}

TEST_F(PictureItems, NoTemporaryFileIsAFailureAndLeavesTheViewAlone) {
  // The variable is changed for the whole process; TearDown puts the former value back.
  setenv("TMPDIR", (dir_ / "gone").c_str(), 1);  // a temporary folder that is not there
  const RunResult run = Run(Engine(CLSID_CADViewReportEngine).Get());
  EXPECT_TRUE(FAILED(run.started)) << "a failure HRESULT, never a bare system number";
  EXPECT_FALSE(ViewOpen(CLSID_HostCadView));
}

TEST_F(PictureItems, AViewThatCannotBeOpenedGivesNoPicture) {
  // A run without a job: the view command has nothing to open.
  const RunResult run = Run(Engine(CLSID_MapViewReportEngine).Get(), /*on_job=*/false);
  EXPECT_EQ(run.started, kNoPicture);
  EXPECT_FALSE(ViewOpen(CLSID_HostMapView));
}

TEST_F(PictureItems, APictureThatCannotBeSavedIsNoPictureAndTheViewIsPutBack) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView), S_OK);
  HWND window = ViewWindow(CLSID_HostMapView);
  ComPtr<IReportEngine> engine = Engine(CLSID_MapViewReportEngine);
  // At 300x300 the pixels alone take 900 * 300 = 270000 bytes, far above the limit of 4096, so the
  // write has to fail part way.
  SetOption(engine.Get(), kWidth, 300);
  SetOption(engine.Get(), kHeight, 300);
  SetFlag(engine.Get(), kUseOriginalSize, 0);
  // The empty temporary files are made; the picture cannot be written.
  const RunResult run = RunWithFileSizeLimit(engine.Get(), 4096);
  EXPECT_EQ(run.started, kNoPicture);
  CRect rect;
  GetWindowRect(window, &rect);
  // The view was opened at its default 640x480, so this shows that the resize to 300x300 was
  // undone although the run failed.
  EXPECT_EQ(rect.Width(), 640);
  EXPECT_EQ(rect.Height(), 480);
  EXPECT_TRUE(ViewOpen(CLSID_HostMapView));
}

}  // namespace
}  // namespace report_pictures
