// The loop a session's lines pump between them: a key posted into it is
// offered to the PreTranslateMessage of its window and then of the window's
// parents before it is dispatched, so the accelerators of a window the
// session opened (a conversation's Ctrl+Enter) work while kvhost waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/accelerators.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "tools/kvhost/session_script.h"

namespace {

// A window that keeps the keys it is given as its accelerators and writes
// down what reached it, and how.
class KeyWatcher : public IWindowHandler {
 public:
  explicit KeyWatcher(std::vector<WPARAM> kept) : kept_(std::move(kept)) {}
  std::vector<WPARAM> offered;
  std::vector<WPARAM> dispatched;

  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message != WM_KEYDOWN) return 0;
    offered.push_back(msg->wParam);
    return std::find(kept_.begin(), kept_.end(), msg->wParam) != kept_.end();
  }
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg == WM_KEYDOWN) dispatched.push_back(wparam);
    return DefWindowProc(hwnd, msg, wparam, lparam);
  }

 private:
  std::vector<WPARAM> kept_;
};

TEST(SessionPumpTest, AKeyPostedToAChildIsOfferedToItAndToItsParentAndOnlyAKeyNobodyKeptIsDispatched) {
  constexpr WPARAM kReturn = 0x0D, kDelete = 0x2E, kLetter = 0x41;
  struct Pump {
    const char* name;
    std::function<void()> run;
  } pumps[] = {
      {"PumpFor", [] { kvhost::PumpFor(0); }},
      {"PumpUntil", [] { kvhost::PumpUntil(1, [] { return true; }); }},
  };
  for (const Pump& pump : pumps) {
    SCOPED_TRACE(pump.name);
    KeyWatcher dialog({kReturn});  // the conversation's Ctrl+Enter sends
    KeyWatcher input({kDelete});
    const HWND parent = CreateWindow(nullptr, "session", 0, CRect(0, 0, 100, 100), nullptr, 0, &dialog);
    const HWND child = CreateWindow(nullptr, "input", WS_CHILD, CRect(0, 0, 50, 20), parent, 1, &input);
    ASSERT_NE(child, nullptr);
    for (WPARAM key : {kReturn, kDelete, kLetter}) PostMessage(child, WM_KEYDOWN, key, 0);
    pump.run();
    EXPECT_EQ(input.offered, (std::vector<WPARAM>{kReturn, kDelete, kLetter}));
    EXPECT_EQ(dialog.offered, (std::vector<WPARAM>{kReturn, kLetter})) << "the child kept Delete";
    EXPECT_EQ(input.dispatched, (std::vector<WPARAM>{kLetter}));
    DestroyWindow(parent);
  }
}

}  // namespace
