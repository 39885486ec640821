// Context help in the message loop, with the keys and clicks posted into
// the queue as a screen posts a user's: F1 asks the focused window and its
// parents, Shift+F1 makes the next left click ask the window under it,
// Escape leaves help mode, and the windows' PreTranslateMessage (their
// accelerators) see every key before help does.
#include <string>
#include <vector>

#include "platform/ui/accelerators.h"
#include "platform/ui/context_help.h"
#include "ui_test_support.h"

namespace kvui::testing {
namespace {

// A window that logs the help messages, the keys and the clicks it gets,
// answers help when told, and may translate keys by an accelerator table.
class HelpLoggingWindow : public IWindowHandler {
 public:
  HelpLoggingWindow(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    const std::string args = std::to_string(wparam) + "," + std::to_string(lparam);
    switch (msg) {
      case WM_HELPHITTEST:
        log_->push_back(name_ + " hit-test " + args);
        return hit_answer;
      case WM_COMMANDHELP:
        log_->push_back(name_ + " help " + args);
        return answers_help ? 1 : 0;
      case WM_KEYDOWN: log_->push_back(name_ + " key " + std::to_string(wparam)); return 0;
      case WM_LBUTTONDOWN: log_->push_back(name_ + " click " + args); return 0;
      case WM_COMMAND: log_->push_back(name_ + " command " + std::to_string(wparam & 0xFFFF)); return 0;
      default: return DefWindowProc(hwnd, msg, wparam, lparam);
    }
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    return accelerators != nullptr && TranslateAccelerator(hwnd, accelerators, msg) != 0;
  }
  HWND hwnd = nullptr;
  HACCEL accelerators = nullptr;
  LRESULT hit_answer = 0;
  bool answers_help = false;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// A dialog at (100, 50) that answers help, with a field at (20, 30) in it.
class ContextHelpInTheLoop : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    dialog_.answers_help = true;
    dialog_.hit_answer = 1203;
    dialog_.hwnd = CreateWindow("TestDialog", "dialog", WS_POPUP | WS_VISIBLE, CRect(100, 50, 500, 350), nullptr, 0,
                                &dialog_);
    field_.hwnd = CreateWindow("TestField", "field", WS_CHILD | WS_VISIBLE, CRect(20, 30, 220, 50), dialog_.hwnd,
                               1203, &field_);
    SetFocus(field_.hwnd);
  }
  void TearDown() override {
    for (int32_t key : {VK_SHIFT, VK_CONTROL}) SetKeyDown(key, false);
    // Help mode never outlives a test.
    PostMessage(field_.hwnd, WM_KEYDOWN, VK_ESCAPE, 1);
    Pump();
    if (dialog_.accelerators != nullptr) DestroyAcceleratorTable(dialog_.accelerators);
    DestroyWindow(dialog_.hwnd);
    VirtualClockTest::TearDown();
  }
  // Posts the key with the modifier held while the loop takes it.
  void PressKey(int32_t key, int32_t modifier = 0) {
    if (modifier != 0) SetKeyDown(modifier, true);
    PostMessage(GetFocus(), WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    Pump();
    if (modifier != 0) SetKeyDown(modifier, false);
  }
  void ClickField(int32_t x, int32_t y) {
    PostMessage(field_.hwnd, WM_LBUTTONDOWN, 1, (y << 16) | x);
    Pump();
  }

  std::vector<std::string> log_;
  HelpLoggingWindow dialog_{&log_, "dialog"}, field_{&log_, "field"};
};

TEST_F(ContextHelpInTheLoop, FOneAsksTheFocusedWindowThenItsParentsForTheApplicationsHelp) {
  PressKey(VK_F1);
  EXPECT_EQ(log_, (std::vector<std::string>{"field hit-test 1,0", "field help 1,0", "dialog hit-test 1,0",
                                            "dialog help 1,1203"}))
      << "the key itself reaches no window";
  EXPECT_FALSE(IsInHelpMode());
}

TEST_F(ContextHelpInTheLoop, AnAcceleratorOnFOneTakesTheKeyBeforeHelp) {
  const ACCEL keys[] = {{FVIRTKEY, static_cast<uint16_t>(VK_F1), 4000}};
  dialog_.accelerators = CreateAcceleratorTable(keys, 1);
  PressKey(VK_F1);
  EXPECT_EQ(log_, std::vector<std::string>{"dialog command 4000"});
}

TEST_F(ContextHelpInTheLoop, ShiftFOneMakesTheNextClickAskForHelpThereAndOnlyThatOne) {
  PressKey(VK_F1, VK_SHIFT);
  EXPECT_TRUE(IsInHelpMode());
  EXPECT_TRUE(log_.empty()) << "entering help mode asks nobody";
  ClickField(30, 5);
  EXPECT_FALSE(IsInHelpMode());
  // The point in each window's own client coordinates: (50, 35) in the
  // dialog is (30, 5) in the field.
  const LPARAM in_field = (5 << 16) | 30, in_dialog = (35 << 16) | 50;
  EXPECT_EQ(log_, (std::vector<std::string>{"field hit-test 0," + std::to_string(in_field), "field help 0,0",
                                            "dialog hit-test 0," + std::to_string(in_dialog),
                                            "dialog help 0,1203"}));
  log_.clear();
  ClickField(30, 5);
  EXPECT_EQ(log_, std::vector<std::string>{"field click 1," + std::to_string((5 << 16) | 30)});
}

TEST_F(ContextHelpInTheLoop, EscapeLeavesHelpModeAndOtherKeysPassThrough) {
  const struct {
    const char* what;
    int32_t key;
    int32_t modifier;
    bool help_mode_after;
    std::vector<std::string> log;
  } cases[] = {
      {"Escape leaves help mode", VK_ESCAPE, 0, false, {}},
      {"another key goes on to its window", 'A', 0, true, {"field key 65"}},
      {"Ctrl+F1 is no help key", VK_F1, VK_CONTROL, true, {"field key 112"}},
  };
  for (const auto& c : cases) {
    PressKey(VK_F1, VK_SHIFT);
    ASSERT_TRUE(IsInHelpMode());
    log_.clear();
    PressKey(c.key, c.modifier);
    EXPECT_EQ(IsInHelpMode(), c.help_mode_after) << c.what;
    EXPECT_EQ(log_, c.log) << c.what;
    PressKey(VK_ESCAPE);
  }
}

}  // namespace
}  // namespace kvui::testing
