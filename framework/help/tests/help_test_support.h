// What the help tests share: a known screen, an empty help record, and a
// dialog-shaped window tree.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/objcore/app_folders.h"
#include "platform/shell/html_help.h"
#include "platform/ui/help_windows.h"
#include "platform/ui/ui.h"

namespace kvhelp::testing {

// Records the help messages it gets and answers them as told.
class HelpWindow : public IWindowHandler {
 public:
  struct Message {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  };
  // Messages other than the two help ones stay out of the record, so creation or focus changes
  // cannot upset the counts that tests check.
  LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
    if (msg != WM_HELPHITTEST && msg != WM_COMMANDHELP) return DefWindowProc(hwnd, msg, wparam, lparam);
    messages.push_back({msg, wparam, lparam});
    if (msg == WM_HELPHITTEST) return hit_answer;
    return command_help_answer;
  }
  std::vector<Message> messages;
  // Both answers start at 0, which the help walks take as not handled.
  LRESULT hit_answer = 0;
  LRESULT command_help_answer = 0;
};

class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The work area is 40 shorter than the screen, so a test can tell which of the two a popup was
    // fitted to.
    kvui::SetScreen(CRect(0, 0, 1920, 1080), CRect(0, 0, 1920, 1040));
    kvshell::ResetHelpRequests();
    SetAppDir("/opt/korvel/");
  }
  void TearDown() override {
    // Focus and main window are let go first, so neither refers to a destroyed window.
    SetFocus(nullptr);
    SetMainWindow(nullptr);
    // Reverse creation order destroys children before their parents; IsWindow skips windows that
    // are already gone.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (IsWindow(*it)) DestroyWindow(*it);
    }
    SetAppDir("");
  }
  HWND MakeWindow(HWND parent, int32_t id, CRect rect, bool visible = true, HelpWindow* handler = nullptr) {
    // A parent makes the window a child, with `rect` in the parent's client coordinates; without
    // one it is top-level and `rect` is in screen coordinates.
    DWORD style = (parent != nullptr ? WS_CHILD : WS_POPUP) | (visible ? WS_VISIBLE : 0);
    HWND hwnd = handler != nullptr ? CreateWindow("Test", "", style, rect, parent, id, handler)
                                   : CreateWindow("Test", "", style, rect, parent, id,
                                                  static_cast<WNDPROC>(DefWindowProc));
    windows_.push_back(hwnd);
    return hwnd;
  }

  std::vector<HWND> windows_;
};

}  // namespace kvhelp::testing
