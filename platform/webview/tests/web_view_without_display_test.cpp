// Without a display (CTest runs this suite alone, with DISPLAY and
// WAYLAND_DISPLAY unset) no browser can be made: every caller gets the
// failure, and nothing aborts.
#include <gtest/gtest.h>

#include "platform/ui/window.h"
#include "platform/webview/html_view.h"
#include "platform/webview/web_view.h"

namespace {

TEST(WebViewWithoutDisplay, CannotBeMadeAndTheViewGetsNoWindow) {
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run this suite without a display";
  EXPECT_FALSE(kvweb::OpenDisplay());
  EXPECT_EQ(kvweb::TWebView::Create(100, 100), nullptr);
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 400, 400), nullptr, 0, &DefWindowProc);
  CHtmlView view;
  EXPECT_FALSE(view.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 1));
  EXPECT_EQ(view.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(GetChildWindows(parent).empty());
  view.Navigate("http://127.0.0.1:1/", 0, nullptr, nullptr, nullptr, 0);  // nothing happens
  DestroyWindow(parent);
}

}  // namespace
