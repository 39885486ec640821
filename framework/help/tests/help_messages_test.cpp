/*
 * Tests the answers to the two help messages and the walks that send them, on a dialog with a
 * nested container, a visible control and a hidden one. Hit tests and module commands are called
 * directly and checked by their results and the shell's request record. The walks run against
 * handlers that record each message and give preset answers, which shows which windows were asked
 * and with what point.
 */
#include "framework/help/help_messages.h"

#include "framework/help/tests/help_test_support.h"

namespace kvhelp::testing {
namespace {

// A dialog at (100, 50) holding a container at (10, 10) that holds a
// visible control 1203 at (20, 20)-(120, 40) and a hidden one, 1204, below.
class HelpMessagesTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    dialog_ = MakeWindow(nullptr, 333, CRect(100, 50, 500, 350), true, &dialog_handler_);
    container_ = MakeWindow(dialog_, 100, CRect(10, 10, 390, 290), true, &container_handler_);
    control_ = MakeWindow(container_, 1203, CRect(20, 20, 120, 40), true, &control_handler_);
    hidden_ = MakeWindow(container_, 1204, CRect(20, 60, 120, 80), false);
  }
  // The windows send their messages to these handlers; as members they outlive TearDown, which
  // destroys the windows.
  HelpWindow dialog_handler_, container_handler_, control_handler_;
  HWND dialog_ = nullptr, container_ = nullptr, control_ = nullptr, hidden_ = nullptr;
};

TEST_F(HelpMessagesTest, HitTestAnswersTheDeepestVisibleControlUnderThePoint) {
  // Subtracting the container's (10, 10) gives the point to compare with the controls: (35, 35)
  // becomes (25, 25), inside 1203, and (35, 75) becomes (25, 65), inside the hidden 1204. The
  // dialog is 400 wide, so x 500 is outside.
  const struct {
    CPoint client;
    LRESULT id;
  } cases[] = {
      {{35, 35}, 1203},   // on the control
      {{35, 75}, 100},    // on the hidden control: its container
      {{5, 5}, 333},      // on the dialog only
      {{500, 5}, 0},      // outside the dialog
      {{-5, 10}, 0},      // negative coordinates stay negative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OnHelpHitTest(dialog_, 0, PointToParam(c.client)), c.id) << c.client.x << "," << c.client.y;
    EXPECT_EQ(HitTestControl(dialog_, 0, PointToParam(c.client)), c.id);
  }
}

TEST_F(HelpMessagesTest, HitTestTakesTheTopmostOfOverlappingControlsAndSkipsHiddenContainers) {
  // Created after the control, so below it where they overlap.
  MakeWindow(container_, 1205, CRect(100, 20, 200, 40));
  // The box holds a control that is itself visible, so only the box being hidden can keep 1207
  // from being found.
  HWND hidden_box = MakeWindow(container_, 1206, CRect(150, 100, 300, 200), false);
  MakeWindow(hidden_box, 1207, CRect(0, 0, 50, 50));
  // Container point (110, 25) lies in both 1203, which ends at x 120, and 1205, which starts at
  // 100; (150, 25) lies in 1205 alone.
  EXPECT_EQ(OnHelpHitTest(dialog_, 0, PointToParam(CPoint{10 + 110, 10 + 25})), 1203);
  EXPECT_EQ(OnHelpHitTest(dialog_, 0, PointToParam(CPoint{10 + 150, 10 + 25})), 1205);
  // The visible control inside the hidden box is never reached.
  EXPECT_EQ(OnHelpHitTest(dialog_, 0, PointToParam(CPoint{10 + 160, 10 + 110})), 100);
}

TEST_F(HelpMessagesTest, CommandHelpShowsTheModulePopupOrTheApplicationTopic) {
  // The address of a function in the shell library stands for that module, whose file name has the
  // extension a help file name needs.
  const HINSTANCE module = reinterpret_cast<HINSTANCE>(&kvshell::ResetHelpRequests);
  SetCursorPos(300, 300);
  EXPECT_EQ(CommandHelpOfModule(module, 0, 1203), 1);
  // Ids 0, 0xFFFF and -1 open nothing yet still answer 1, so only two of the six calls leave a
  // record.
  EXPECT_EQ(CommandHelpOfModule(module, 0, 0), 1);
  EXPECT_EQ(CommandHelpOfModule(module, 0, 0xFFFF), 1);
  EXPECT_EQ(CommandHelpOfModule(module, 0, -1), 1);
  EXPECT_EQ(CommandHelpOfModule(module, 1, 1203), 1);
  // This program's file has no extension, so it has no help file.
  EXPECT_EQ(OnCommandHelp(0, 1203), 1);

  std::vector<kvshell::HelpRequest> r = kvshell::HelpRequests();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_TRUE(r[0].file.ends_with("/Help/libkvshell.chm::/helpid.txt")) << r[0].file;
  EXPECT_EQ(r[0].topic, 1203u);
  EXPECT_EQ(r[0].point, (CPoint{300, 300}));
  EXPECT_EQ(r[1].file, "/opt/korvel/Help/Korvel Tools Help.chm");
  EXPECT_EQ(r[1].command, HH_DISPLAY_TOPIC);
  if (IsWindow(r[0].popup)) DestroyWindow(r[0].popup);
}

TEST_F(HelpMessagesTest, FocusHelpWalksUpUntilAWindowHandlesIt) {
  EXPECT_FALSE(FocusWindowCommandHelp());  // no focus
  SetFocus(control_);
  // The control names an id but answers 0 to the command, so the walk goes on to the container,
  // whose 1 ends it before the dialog.
  control_handler_.hit_answer = 1203;
  container_handler_.hit_answer = 100;
  container_handler_.command_help_answer = 1;
  EXPECT_TRUE(FocusWindowCommandHelp());
  ASSERT_EQ(control_handler_.messages.size(), 2u);
  EXPECT_EQ(control_handler_.messages[0].msg, WM_HELPHITTEST);
  EXPECT_EQ(control_handler_.messages[0].wparam, 1u);
  EXPECT_EQ(control_handler_.messages[1].msg, WM_COMMANDHELP);
  EXPECT_EQ(control_handler_.messages[1].lparam, 1203);
  EXPECT_EQ(container_handler_.messages.size(), 2u);
  EXPECT_TRUE(dialog_handler_.messages.empty());

  // With the container answering 0 as well, the walk reaches the dialog, which does not handle the
  // command either.
  container_handler_.command_help_answer = 0;
  EXPECT_FALSE(FocusWindowCommandHelp());
  EXPECT_EQ(dialog_handler_.messages.size(), 2u);
}

TEST_F(HelpMessagesTest, HelpAtAPointAsksFromTheDeepestWindowInItsOwnCoordinates) {
  dialog_handler_.command_help_answer = 1;
  control_handler_.hit_answer = 1203;
  // Screen point 100+10+20+5, 50+10+20+7: 5, 7 inside the control.
  EXPECT_TRUE(WindowCommandHelpAtPoint(dialog_, CPoint{135, 87}));
  ASSERT_EQ(control_handler_.messages.size(), 2u);
  EXPECT_EQ(control_handler_.messages[0].wparam, 0u);
  EXPECT_EQ(PointFromParam(control_handler_.messages[0].lparam), (CPoint{5, 7}));
  EXPECT_EQ(control_handler_.messages[1].lparam, 1203);
  ASSERT_EQ(container_handler_.messages.size(), 2u);
  // The same screen point is converted anew for each window: 135 - 110 and 87 - 60 in the
  // container.
  EXPECT_EQ(PointFromParam(container_handler_.messages[0].lparam), (CPoint{25, 27}));
  ASSERT_EQ(dialog_handler_.messages.size(), 2u);

  control_handler_.messages.clear();
  // x 99 is just left of the dialog's edge at 100, so no window is asked.
  EXPECT_FALSE(WindowCommandHelpAtPoint(dialog_, CPoint{99, 87}));
  EXPECT_TRUE(control_handler_.messages.empty());
}

}  // namespace
}  // namespace kvhelp::testing
