/*
 * Checks which file, command, owner window and position each kind of help request ends up with, by
 * calling the display functions and reading back the requests the shell library recorded. The
 * fixture empties that record before each test, so the expected counts start from zero. It does
 * not track popups, so a test that opens one destroys it itself.
 */
#include "framework/help/help_display.h"

#include <thread>

#include "framework/help/tests/help_test_support.h"

namespace kvhelp::testing {
namespace {

using HelpDisplayTest = HelpTest;

TEST_F(HelpDisplayTest, TopicsOpenTheGivenOrTheApplicationHelpFile) {
  HWND main = MakeWindow(nullptr, 0, CRect(0, 0, 800, 600));
  SetMainWindow(main);
  ShowHelpTopic("", 0);
  ShowHelpTopic("", 4012);
  ShowHelpTopic("/opt/korvel/Help/KVProject.chm", 7);
  // A topic of -1 leaves no request, hence three records for four calls.
  ShowHelpTopic("", -1);
  std::vector<kvshell::HelpRequest> r = kvshell::HelpRequests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].file, "/opt/korvel/Help/Korvel Tools Help.chm");
  EXPECT_EQ(r[0].command, HH_DISPLAY_TOPIC);
  EXPECT_EQ(r[0].caller, main);
  EXPECT_EQ(r[1].command, HH_HELP_CONTEXT);
  EXPECT_EQ(r[1].topic, 4012u);
  EXPECT_EQ(r[2].file, "/opt/korvel/Help/KVProject.chm");
}

TEST_F(HelpDisplayTest, TopicsOfAThreadWithoutAMainWindowAreOwnedByTheApplicationsOne) {
  ShowHelpTopic("", 0);  // no main window anywhere: no owner
  HWND app = MakeWindow(nullptr, 0, CRect(0, 0, 800, 600));
  SetAppMainWindow(app);
  // Joining before the next call fixes the order of the record, so that r[1] is this thread's
  // request.
  std::thread([] { ShowHelpTopic("", 0); }).join();
  HWND own = MakeWindow(nullptr, 0, CRect(0, 0, 400, 300));
  SetMainWindow(own);
  ShowHelpTopic("", 0);
  // Reset by hand: TearDown clears only the main window set with SetMainWindow, and this one would
  // carry over into later tests.
  SetAppMainWindow(nullptr);
  std::vector<kvshell::HelpRequest> r = kvshell::HelpRequests();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].caller, nullptr);
  EXPECT_EQ(r[1].caller, app);
  EXPECT_EQ(r[2].caller, own);
}

TEST_F(HelpDisplayTest, ContextPopupComesFromTheHelpIdTextAtTheCursorInsideTheWorkArea) {
  // The popup is 320 by 120. From x 1800 it would end at 2120, 200 past the work area's right
  // edge, so its left edge is expected at 1600.
  SetCursorPos(1800, 500);
  HWND dialog = MakeWindow(nullptr, 333, CRect(100, 100, 500, 400));
  ShowContextHelpPopup("/opt/korvel/Help/VumoData.chm", 1203, dialog);
  std::vector<kvshell::HelpRequest> r = kvshell::HelpRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].file, "/opt/korvel/Help/VumoData.chm::/helpid.txt");
  EXPECT_EQ(r[0].command, HH_DISPLAY_TEXT_POPUP);
  EXPECT_EQ(r[0].topic, 1203u);
  EXPECT_EQ(r[0].point, (CPoint{1800, 500}));
  EXPECT_EQ(r[0].caller, dialog);
  // Moved left by the overlap with the work area's right edge.
  CRect rect;
  ASSERT_TRUE(GetWindowRect(r[0].popup, &rect));
  EXPECT_EQ(rect, CRect(1920 - 320, 500, 1920, 620));
  DestroyWindow(r[0].popup);
}

TEST_F(HelpDisplayTest, NothingIsShownWithoutAHelpFileOrAText) {
  ShowContextHelpPopup("", 1203);
  ShowHtmlHelpPopup("", HH_DISPLAY_TEXT_POPUP, 0);
  ShowTextPopup("");
  EXPECT_TRUE(kvshell::HelpRequests().empty());

  // From y 1030 a popup 120 high would end at 1150, 110 below the work area, so it is expected at
  // y 920.
  SetCursorPos(10, 1030);
  ShowTextPopup("Antenna height above the mark");
  std::vector<kvshell::HelpRequest> r = kvshell::HelpRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].file, "");
  EXPECT_EQ(r[0].text, "Antenna height above the mark");
  CRect rect;
  ASSERT_TRUE(GetWindowRect(r[0].popup, &rect));
  EXPECT_EQ(rect, CRect(10, 1040 - 120, 330, 1040));
  DestroyWindow(r[0].popup);
}

TEST_F(HelpDisplayTest, WindowsAreMovedIntoTheWorkAreaKeepingTheirSize) {
  // In the third case the window sticks out by 80 and 60 and moves back by just that much. In the
  // last one, 2200 by 1300, no position fits and the corner lands at (-280, -260).
  const struct {
    CRect before;
    CRect after;
  } cases[] = {
      {CRect(100, 100, 300, 200), CRect(100, 100, 300, 200)},
      {CRect(-50, -20, 150, 80), CRect(0, 0, 200, 100)},
      {CRect(1800, 1000, 2000, 1100), CRect(1720, 940, 1920, 1040)},
      // Larger than the work area: aligned to its right and bottom edges.
      {CRect(-100, -100, 2100, 1200), CRect(1920 - 2200, 1040 - 1300, 1920, 1040)},
  };
  for (const auto& c : cases) {
    HWND w = MakeWindow(nullptr, 0, c.before);
    KeepWindowInWorkArea(w);
    CRect rect;
    GetWindowRect(w, &rect);
    EXPECT_EQ(rect, c.after) << c.before.left << "," << c.before.top;
  }
  // A null window has to be accepted; the call passes by returning.
  KeepWindowInWorkArea(nullptr);
}

}  // namespace
}  // namespace kvhelp::testing
