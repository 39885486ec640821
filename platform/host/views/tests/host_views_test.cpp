/*
 * Runs the host's view commands on a fixture job and checks the windows, lifetimes and pixels that
 * result. The fixture class sets up a temporary registry file, a virtual clock, a host environment
 * and a job whose points have known positions. Tests run a command by class id, look the view up
 * with KVCoFindView and take its picture as a bitmap, which they then own. Expected mark positions
 * come from ExpectedMarks or are worked out in the test from grid coordinates, and single pixels
 * are compared with them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/com/registry.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/wrappers.h"
#include "platform/gdi/gdi.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/views/host_view.h"
#include "platform/host/views/property_object_view.h"
#include "platform/host/views/tests/view_test_job.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using kv::views::THostView;
using namespace kv::views::testing;

struct HostViews : ::testing::Test {
  HostViews() {
    char tmpl[] = "/tmp/kvhostviews-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array.
    dir = mkdtemp(tmpl);
    // The registry file and the clock are set by global calls, not on the environment, so they
    // come before it here and are reset in the destructor.
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Host", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    EXPECT_EQ(fixture.Load(JobFixture(), root.Get()), S_OK) << fixture.Error();
    job = fixture.Object(1);
    PositionJobPoints(fixture, root.Get());
  }
  ~HostViews() override {
    // Views go first because each holds a reference to its job; the fixture's objects follow, and
    // then the environment they were loaded into.
    kv::views::CloseAllViews();
    fixture.DestroyAll();
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }

  // A null object leaves the set empty, which is how a test asks for a view of nothing.
  HRESULT RunViewCommand(REFCLSID clsid, IPropertyObject* object) {
    TComPropertyObjectSet set = TComPropertyObjectSet::NewObj(1, false);
    if (object != nullptr) set.insert(object, true);
    return KVCoExecCommand(root.Get(), clsid, set.get(), 0, 1, nullptr, nullptr, nullptr, false);
  }
  // The result holds its own reference, so a view found here stays callable after the host has
  // closed it and let it go.
  ComPtr<IPropertyObjectView> Find(REFCLSID clsid) {
    ComPtr<IPropertyObjectView> view;
    KVCoFindView(root.Get(), job, clsid, &view);
    return view;
  }
  // The view's picture as the report's picture items take it.
  static HBITMAP Picture(IPropertyObjectView* view) {
    ComPtr<IDataObject> data;
    EXPECT_EQ(view->SaveToDataObject(&data), S_OK);
    if (!data) return nullptr;
    FORMATETC format;
    format.cfFormat = CF_BITMAP;
    format.tymed = TYMED_GDI;
    STGMEDIUM medium;
    EXPECT_EQ(data->GetData(&format, &medium), S_OK);
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_GDI));
    return medium.hBitmap;
  }
  static CSize Size(HBITMAP bitmap) {
    // No bitmap measures -1 by -1, so a call that writes nothing shows up as a mismatch.
    CSize size{-1, -1};
    KVGetBitmapSize(bitmap, &size.cx, &size.cy);
    return size;
  }
  static uint32_t Pixel(HBITMAP bitmap, double x, double y) {
    // Neither the black nor the white the tests compare with, so a read that writes nothing cannot
    // pass as either.
    uint32_t rgb = 0xDEADBEEF;
    // floor gives the pixel that contains the position, below zero too: -0.5 becomes -1, where a
    // plain cast would give 0.
    KVGetBitmapPixel(bitmap, static_cast<int32_t>(std::floor(x)), static_cast<int32_t>(std::floor(y)), &rgb);
    return rgb;
  }

  std::string dir;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  THostFixture fixture;
  IPropertyObject* job = nullptr;
};

TEST_F(HostViews, TheViewCommandOpensTheJobsViewAndClosesItWhenRunAgain) {
  EXPECT_FALSE(Find(CLSID_HostMapView));
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  ComPtr<IPropertyObjectView> view = Find(CLSID_HostMapView);
  ASSERT_TRUE(view);
  EXPECT_FALSE(Find(CLSID_HostCadView)) << "one view class at a time";
  HWND window = nullptr;
  ASSERT_EQ(view->get_Window(&window), S_OK);
  CRect rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(rect.Width(), 640);
  EXPECT_EQ(rect.Height(), 480);
  HWND frame = GetParent(window);
  ASSERT_NE(frame, nullptr) << "the view sits in a frame";
  EXPECT_FALSE(IsIconic(frame));

  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  EXPECT_FALSE(Find(CLSID_HostMapView));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(frame));
  // The test's reference keeps the closed view alive, and it must answer null instead of the
  // handle of a destroyed window.
  EXPECT_EQ(view->get_Window(&window), S_FALSE);
  EXPECT_EQ(window, nullptr);
  ComPtr<IDataObject> data;
  EXPECT_EQ(view->SaveToDataObject(&data), E_UNEXPECTED) << "a closed view pictures nothing";
}

TEST_F(HostViews, TheCommandsApplyToOneJobOnly) {
  TComPropertyObjectSet nothing = TComPropertyObjectSet::NewObj(1, false);
  TComPropertyObjectSet point = TComPropertyObjectSet::NewObj(1, false);
  point.insert(fixture.Object(2), true);
  // S_FALSE counts as success for SUCCEEDED, so the answer is compared exactly.
  EXPECT_EQ(KVCoCanExecCommand(root.Get(), CLSID_HostMapView, nothing.get(), 0, 1), S_FALSE) << "not offered";
  EXPECT_EQ(KVCoCanExecCommand(root.Get(), CLSID_HostOccupationView, point.get(), 0, 1), S_FALSE) << "a point";
  // Asked for all the same, they refuse what they cannot show.
  EXPECT_EQ(RunViewCommand(CLSID_HostMapView, nullptr), E_INVALIDARG);
  EXPECT_EQ(RunViewCommand(CLSID_HostOccupationView, fixture.Object(2)), E_INVALIDARG) << "a point";
  EXPECT_FALSE(Find(CLSID_HostMapView));
  EXPECT_FALSE(Find(CLSID_HostOccupationView));
}

TEST_F(HostViews, TheViewClassIdsStillNameTheViewOptionsAsPropertyObjects) {
  ComPtr<IPropertyObject> options;
  // Here the class id names an options object, not a command. Both uses share one id and must not
  // displace each other.
  ASSERT_EQ(KVCoGetProjectOptions(root.Get(), CLSID_HostMapView, &options), S_OK);
  EXPECT_EQ(options->is_CLSID(CLSID_HostMapView), S_OK);
}

TEST_F(HostViews, TheMapPicturePutsEachMarkWhereTheProjectionSays) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  ComPtr<IPropertyObjectView> view = Find(CLSID_HostMapView);
  HBITMAP picture = Picture(view.Get());
  ASSERT_EQ(Size(picture), (CSize{640, 480}));
  const auto marks = ExpectedMarks(640, 480);
  for (size_t i = 0; i < marks.size(); ++i) {
    const auto [x, y] = marks[i];
    // Nine samples, at -2, 0 and 2 in each direction, show that the mark is solid over a 5 by 5
    // square and not merely touched at its centre.
    for (int dx : {-2, 0, 2})
      for (int dy : {-2, 0, 2}) EXPECT_EQ(Pixel(picture, x + dx, y + dy), 0x000000u) << "mark " << i;
    // The area is 25 columns by 12 rows, 300 pixels in all. Asking for just over 10 inked ones
    // shows that text is there without fixing its glyphs.
    int inked = 0;  // the name, written to the right of the mark
    for (int dx = 5; dx < 30; ++dx)
      for (int dy = -14; dy < -2; ++dy) inked += Pixel(picture, x + dx, y + dy) != 0xFFFFFFu;
    EXPECT_GT(inked, 10) << "name of mark " << i;
  }
  // Halfway along the vector and the shot: their lines, not ground.
  const auto vector_middle = std::pair{(marks[0].first + marks[1].first) / 2, (marks[0].second + marks[1].second) / 2};
  const uint32_t on_vector = Pixel(picture, vector_middle.first, vector_middle.second);
  EXPECT_NE(on_vector, 0xFFFFFFu);
  // Blue is the low byte and red starts at bit 16. Only their order is tested, since the edge
  // pixels of a line may blend with the white ground.
  EXPECT_GT(on_vector & 0xFF, on_vector >> 16) << "blue";
  const auto shot_middle = std::pair{(marks[2].first + marks[3].first) / 2, (marks[2].second + marks[3].second) / 2};
  const uint32_t on_shot = Pixel(picture, shot_middle.first, shot_middle.second);
  EXPECT_NE(on_shot, 0xFFFFFFu);
  // Green is the middle byte: 0x208040, for example, would compare 0x80 with a red of 0x20 and
  // pass.
  EXPECT_GT((on_shot >> 8) & 0xFF, on_shot >> 16) << "green";
  EXPECT_EQ(Pixel(picture, 3, 3), 0xFFFFFFu) << "white ground in the margin";
  EXPECT_TRUE(DeleteObject(picture)) << "the caller owns the bitmap";
}

TEST_F(HostViews, TheCadViewOfAJobWithoutAGridIsTheGeodeticPlan) {
  ASSERT_EQ(RunViewCommand(CLSID_HostCadView, job), S_OK);
  HBITMAP picture = Picture(Find(CLSID_HostCadView).Get());
  // These are the same expected positions as in the map view's test, as both views draw one plan
  // here.
  for (const auto& [x, y] : ExpectedMarks(640, 480)) EXPECT_EQ(Pixel(picture, x, y), 0x000000u);
  DeleteObject(picture);
}

TEST_F(HostViews, RedrawCommandRepaintsAtTheNewSizeAndThePictureAlwaysHasTheWindowsSize) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  ComPtr<IPropertyObjectView> view = Find(CLSID_HostMapView);
  THostView* host_view = THostView::From(view.Get());
  ASSERT_NE(host_view, nullptr);
  EXPECT_EQ(host_view->PaintCount(), 1) << "painted when opened";
  HWND window = nullptr;
  view->get_Window(&window);

  // SWP_NOMOVE makes the two zeros for the position ignored, so only the size changes.
  ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_EQ(host_view->PaintCount(), 1) << "a resize alone does not repaint";
  // The number is written out instead of using kRedrawCommand, so a change to the constant fails
  // here.
  SendMessage(window, WM_COMMAND, 321, 0);
  EXPECT_EQ(host_view->PaintCount(), 2);
  EXPECT_EQ(host_view->PaintedSize(), (CSize{320, 200}));
  HBITMAP small = Picture(view.Get());
  EXPECT_EQ(Size(small), (CSize{320, 200}));
  for (const auto& [x, y] : ExpectedMarks(320, 200)) EXPECT_EQ(Pixel(small, x, y), 0x000000u);
  DeleteObject(small);

  // Resized without the command: the picture is still of the window's size.
  SetWindowPos(window, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
  // SaveToDataObject finds a 320 by 200 surface under a 500 by 300 window and paints again before
  // handing out the picture.
  HBITMAP resized = Picture(view.Get());
  EXPECT_EQ(Size(resized), (CSize{500, 300}));
  DeleteObject(resized);
}

TEST_F(HostViews, ThePictureIsOfferedAsABitmapOnlyAndEachRequestGivesANewOne) {
  ASSERT_EQ(RunViewCommand(CLSID_HostOccupationView, job), S_OK);
  ComPtr<IDataObject> data;
  // The data object has its own reference to the painted surface, so it does not need the view
  // pointer, which is released at the end of this statement.
  ASSERT_EQ(Find(CLSID_HostOccupationView)->SaveToDataObject(&data), S_OK);
  FORMATETC text;
  text.cfFormat = CF_TEXT;
  text.tymed = TYMED_FILE;
  // Both refused requests below return before the medium is written, so there is nothing to
  // release after them.
  STGMEDIUM medium;
  EXPECT_EQ(data->GetData(&text, &medium), DV_E_FORMATETC);
  FORMATETC in_memory;
  in_memory.cfFormat = CF_BITMAP;
  in_memory.tymed = TYMED_HGLOBAL;
  EXPECT_EQ(data->GetData(&in_memory, &medium), DV_E_TYMED);
  FORMATETC bitmap;
  bitmap.cfFormat = CF_BITMAP;
  bitmap.tymed = TYMED_GDI;
  EXPECT_EQ(data->QueryGetData(&bitmap), S_OK);
  STGMEDIUM first, second;
  ASSERT_EQ(data->GetData(&bitmap, &first), S_OK);
  ASSERT_EQ(data->GetData(&bitmap, &second), S_OK);
  EXPECT_NE(first.hBitmap, second.hBitmap);
  // The handle is saved first because the medium should not be read after its release. With
  // pUnkForRelease null, ReleaseStgMedium deletes the bitmap itself, so deleting it again must
  // fail.
  HBITMAP freed = first.hBitmap;
  ReleaseStgMedium(&first);
  EXPECT_FALSE(DeleteObject(freed));
  ReleaseStgMedium(&second);
}

TEST_F(HostViews, TheOccupationViewDrawsOneBarPerOccupationOnItsPointsRow) {
  ASSERT_EQ(RunViewCommand(CLSID_HostOccupationView, job), S_OK);
  HBITMAP picture = Picture(Find(CLSID_HostOccupationView).Get());
  ASSERT_EQ(Size(picture), (CSize{640, 480}));
  // Span 1000000 .. 1007200 over x 20 .. 620; two rows of 30 pixels from
  // y 20, bars in the lower part of each row (45 % to 90 %).
  auto x_of = [](double since_start) { return 20 + since_start * 600.0 / 7200.0; };
  // 20 pixels into a 30-pixel row is about 67 %, well inside the bar's 45 % to 90 %. Row 0 is
  // sampled at y 40, row 1 at y 70 and row 2 at y 100.
  auto bar_y = [](int row) { return 20 + row * 30 + 20.0; };
  const uint32_t bar = kv::views::kOccupationColour;
  // x_of(1800) is 20 + 1800 * 600 / 7200 = 170; likewise 4500 gives 395 and 6300 gives 545.
  EXPECT_EQ(Pixel(picture, x_of(1800), bar_y(0)), bar) << "0759's first occupation";
  EXPECT_EQ(Pixel(picture, x_of(4500), bar_y(0)), 0xFFFFFFu) << "0759 unoccupied";
  EXPECT_EQ(Pixel(picture, x_of(6300), bar_y(0)), bar) << "0759's second occupation";
  EXPECT_EQ(Pixel(picture, x_of(900), bar_y(1)), 0xFFFFFFu) << "3040 not yet";
  // The same x was blank in row 0, so this also shows that a bar is drawn on its own point's row
  // only.
  EXPECT_EQ(Pixel(picture, x_of(4500), bar_y(1)), bar) << "3040's occupation";
  EXPECT_EQ(Pixel(picture, x_of(4500), bar_y(2)), 0xFFFFFFu) << "no third row";
  DeleteObject(picture);
}

TEST_F(HostViews, AFrameClosedByTheUserTakesItsViewAlong) {
  ASSERT_EQ(RunViewCommand(CLSID_HostCadView, job), S_OK);
  ComPtr<IPropertyObjectView> view = Find(CLSID_HostCadView);
  HWND window = nullptr;
  view->get_Window(&window);
  // The frame handler clears the view's handles on WM_DESTROY. The view is still listed at this
  // point, but its null frame makes the lookup skip it.
  DestroyWindow(GetParent(window));
  EXPECT_FALSE(Find(CLSID_HostCadView));
  // ToggleView drops the closed view before it searches; if it did not, this run would match the
  // old entry and close it instead of opening a view.
  ASSERT_EQ(RunViewCommand(CLSID_HostCadView, job), S_OK) << "opens a new view";
  EXPECT_TRUE(Find(CLSID_HostCadView));
}

TEST_F(HostViews, AMinimisedFrameKeepsItsViewWhichStillPictures) {
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  ComPtr<IPropertyObjectView> view = Find(CLSID_HostMapView);
  HWND window = nullptr;
  view->get_Window(&window);
  ShowWindow(GetParent(window), SW_SHOWMINIMIZED);
  EXPECT_TRUE(IsIconic(GetParent(window)));
  // The picture comes from the view's own surface, and minimising the frame leaves the view
  // window's size alone.
  HBITMAP picture = Picture(view.Get());
  EXPECT_EQ(Size(picture), (CSize{640, 480}));
  DeleteObject(picture);
}

TEST_F(HostViews, TheCadViewOfAJobWithAGridDrawsEastingsAndNorthings) {
  // The grid must be set before the view opens, because opening it paints the picture.
  ASSERT_EQ(job->set_Value(28, TStoredBinValue::Text("UTM 54N"), 0, 0, nullptr), S_OK);
  // The grid coordinates as the points give them (properties 4 and 3), fitted
  // without any cosine: the grid is the plan.
  std::vector<std::pair<double, double>> grid;
  for (const Position& p : kPositions) {
    double east = 0, north = 0;
    ASSERT_EQ(fixture.Object(p.handle)->get_Value_raw(4, &east, 0), S_OK);
    ASSERT_EQ(fixture.Object(p.handle)->get_Value_raw(3, &north, 0), S_OK);
    grid.emplace_back(east, north);
  }
  // The limits start far outside the coordinates, so the first point replaces all four.
  double min_e = 1e12, max_e = -1e12, min_n = 1e12, max_n = -1e12;
  for (const auto& [e, n] : grid) {
    min_e = std::min(min_e, e);
    max_e = std::max(max_e, e);
    min_n = std::min(min_n, n);
    max_n = std::max(max_n, n);
  }
  // A margin of 20 pixels on each side leaves 600 by 440 of the 640 by 480 window. The smaller
  // ratio lets both extents fit at one scale: 300 wide by 110 high would give min(2, 4) = 2.
  const double scale = std::min(600 / (max_e - min_e), 440 / (max_n - min_n));
  // The space left over is split evenly. In that example the drawing is 600 by 220, so x0 is 20
  // and y0 is 20 + 110 = 130.
  const double x0 = 20 + (600 - (max_e - min_e) * scale) / 2, y0 = 20 + (440 - (max_n - min_n) * scale) / 2;

  // The grid (conformal, turned by the meridian convergence) puts some marks
  // pixels away from the geodetic plan: this test tells the two apart.
  double apart = 0;
  const auto geodetic = ExpectedMarks(640, 480);
  for (size_t i = 0; i < grid.size(); ++i)
    apart = std::max(apart, std::hypot(x0 + (grid[i].first - min_e) * scale - geodetic[i].first,
                                       y0 + (max_n - grid[i].second) * scale - geodetic[i].second));
  // This is the distance at the worst mark. If the two plans lay closer together, the pixel checks
  // below could pass with either.
  EXPECT_GT(apart, 4.0);

  ASSERT_EQ(RunViewCommand(CLSID_HostCadView, job), S_OK);
  HBITMAP cad = Picture(Find(CLSID_HostCadView).Get());
  // Northings grow upwards while pixel rows count down, so y is measured from max_n.
  for (const auto& [e, n] : grid) EXPECT_EQ(Pixel(cad, x0 + (e - min_e) * scale, y0 + (max_n - n) * scale), 0x000000u);
  DeleteObject(cad);
  // The map view stays geodetic.
  ASSERT_EQ(RunViewCommand(CLSID_HostMapView, job), S_OK);
  // The CAD view is still open on this job. The class id is part of the match, so the second
  // command opened a map view and closed nothing.
  HBITMAP map = Picture(Find(CLSID_HostMapView).Get());
  for (const auto& [x, y] : ExpectedMarks(640, 480)) EXPECT_EQ(Pixel(map, x, y), 0x000000u);
  DeleteObject(map);
}

}  // namespace
