/*
 * Checks helpers for placing windows, writing class ids as text and lightening colours, and the
 * simple frame window in its two forms of ownership. The placement tests use a small screen whose
 * work area is shorter than the screen, so that the two can be told apart. Tables of inputs and
 * expected results cover the borders of each rule.
 */
#include "platform/ui/winmisc.h"

#include <cmath>

#include "platform/ui/screen.h"
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

// A screen of 800 x 600 with a task bar of 40 along its bottom.
class WindowPlacement : public ::testing::Test {
 protected:
  void SetUp() override { SetScreen(CRect(0, 0, 800, 600), CRect(0, 0, 800, 560)); }
  // Puts back the screen that the tests outside this fixture start from.
  void TearDown() override { SetScreen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040)); }
};

TEST_F(WindowPlacement, ARectangleIsVisibleWhenAnyPartOfItLiesOnTheScreen) {
  // Right and bottom edges are exclusive: a rectangle starting at (799, 599) shares one pixel with
  // the screen, while one starting at x = 800 shares none. That single pixel lies in the task bar,
  // so the screen decides and not the work area. A rectangle without width is never visible.
  const struct {
    CRect rect;
    bool visible;
  } cases[] = {
      {CRect(100, 100, 500, 500), true},      {CRect(-390, -390, 10, 10), true},
      {CRect(799, 599, 1200, 1000), true},    {CRect(800, 0, 1200, 400), false},
      {CRect(-400, 100, 0, 500), false},      {CRect(100, 600, 500, 900), false},
      {CRect(3000, 3000, 3400, 3400), false}, {CRect(100, 100, 100, 500), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KVIsWindowRectVisible(c.rect), c.visible)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
}

TEST_F(WindowPlacement, FittingMovesARectangleIntoTheWorkAreaAndShrinksOnlyWhatIsTooBig) {
  // The second case sticks out by 200 on the right and 140 below, so it moves by that much and
  // keeps its 400 x 400. The fourth is too large both ways and becomes the whole work area. The
  // last is 600 x 600, so only its height is cut; sums of such large coordinates would not fit in
  // 32 bits.
  const struct {
    CRect rect, fitted;
  } cases[] = {
      {CRect(100, 100, 500, 500), CRect(100, 100, 500, 500)},
      {CRect(600, 300, 1000, 700), CRect(400, 160, 800, 560)},
      {CRect(-50, -20, 350, 380), CRect(0, 0, 400, 400)},
      {CRect(-100, 10, 1100, 710), CRect(0, 0, 800, 560)},
      {CRect(2147483000, 2147483000, 2147483600, 2147483600), CRect(200, 0, 800, 560)},
  };
  for (const auto& c : cases) {
    CRect rect = c.rect;
    // Changes its argument in place, hence the copy of the constant case.
    KVFitRectToScreen(rect);
    EXPECT_EQ(rect, c.fitted) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
  }
}

TEST(ClassIdText, IsTheBracedUpperCaseRegistryForm) {
  const CLSID clsid = MakeGuid("4b0c7e20-5a31-4c8d-b6e2-0000000000ab");
  EXPECT_EQ(KVStringFromCLSID(clsid), "{4B0C7E20-5A31-4C8D-B6E2-0000000000AB}");
  EXPECT_EQ(KVStringFromCLSID(CLSID{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST(SimpleFrameWnd, IsAChildWindowThatItsOwnerOrItsWindowEnds) {
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 100, 100), nullptr, 0, &DefWindowProc);
  // With false the caller owns the frame and has to delete it. With true, as used further down,
  // the frame deletes itself when its window is destroyed, so the caller must not.
  auto* owned = new CSimpleFrameWnd(false);
  ASSERT_TRUE(owned->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 7));
  EXPECT_EQ(GetParent(owned->GetSafeHwnd()), parent);
  EXPECT_EQ(GetDlgCtrlID(owned->GetSafeHwnd()), 7);
  EXPECT_FALSE(owned->Create(nullptr, "", WS_CHILD, CRect(), parent, 8)) << "one window a frame";
  // Kept aside because the frame cannot be asked for its handle after the delete.
  HWND window = owned->GetSafeHwnd();
  delete owned;
  EXPECT_FALSE(IsWindow(window)) << "the owner's delete takes the window along";

  auto* self_deleting = new CSimpleFrameWnd(true);
  ASSERT_TRUE(self_deleting->Create(nullptr, "", WS_CHILD, CRect(), parent, 9));
  DestroyWindow(parent);  // ASan reports a leak if the frame stayed
}

// Each channel moves towards white by 1 - factor of its distance to 255.
TEST(HighlightColor, LightensEachChannelTowardsWhite) {
  struct Case {
    uint32_t colour;
    double factor;
    uint32_t lighter;
  };
  // Each channel becomes 255 - round((255 - c) * factor). In the first case 0 gives 255 - 204 =
  // 51, or 0x33, and 0x7F gives 255 - round(102.4) = 153, or 0x99. A factor of 7 is treated as 1.
  const Case cases[] = {
      {0x007F00, 0.8, 0x339933},     // a level run drawn without its own colour
      {0x0000FF, 0.8, 0x3333FF},     // 255 - round(255 * 0.8) = 51
      {0x808080, 0.8, 0x9A9A9A},     // 255 - round(127 * 0.8) = 255 - 102
      {0xFFFFFF, 0.8, 0xFFFFFF},     // white stays white
      {0x123456, 1.0, 0x123456},     // factor 1 keeps the colour
      {0x123456, 0.0, 0xFFFFFF},     // factor 0 is white
      {0x123456, 7.0, 0x123456},     // kept within 0..1
      {0x40000000, 0.8, 0x40333333}, // the flag byte stays
  };
  for (const Case& c : cases)
    EXPECT_EQ(KVHighlightColor(c.colour, c.factor), c.lighter) << std::hex << c.colour << " by " << c.factor;
  // Comparisons with NaN are false, so limiting the factor to a range by comparing would not catch
  // it. The colour has to come back unchanged.
  EXPECT_EQ(KVHighlightColor(0x123456, NAN), 0x123456u) << "no factor changes nothing";
}

}  // namespace
}  // namespace kvui::testing
