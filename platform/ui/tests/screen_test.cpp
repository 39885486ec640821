/*
 * Checks that a screen set through SetScreen is what the work area query reports and what bounds
 * the cursor, and puts the 1920 x 1080 screen back at the end.
 */
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

TEST(ScreenTest, WorkAreaAndCursorFollowTheConfiguredScreen) {
  CRect work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, CRect(0, 0, 1920, 1040));
  EXPECT_FALSE(SystemParametersInfo(0x0001, 0, &work, 0)) << "nothing else is answered";

  SetScreen(CRect(0, 0, 800, 600), CRect(0, 30, 800, 600));
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work, CRect(0, 30, 800, 600));

  CPoint cursor;
  SetCursorPos(100, 200);
  ASSERT_TRUE(GetCursorPos(&cursor));
  EXPECT_EQ(cursor, (CPoint{100, 200}));
  // On 800 x 600 the last column is 799, so 5000 becomes 799 and -5 becomes 0.
  SetCursorPos(5000, -5);
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor, (CPoint{799, 0})) << "the cursor stays on the screen";
  SetScreen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040));
  SetCursorPos(0, 0);
}

}  // namespace
}  // namespace kvui::testing
