// A module's view as the host shows it: its window moves into a new frame
// below the main window, and the host holds the view until the frame is
// closed with SC_CLOSE.
#include "platform/host/views/module_view.h"

#include <gtest/gtest.h>

#include "platform/framework/com_object.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

// Counts TestView objects between constructor and destructor. Both tests expect it back at 0, so
// one reference too many, held by the host or by the test, shows up as a failure.
int g_views_alive = 0;

class TestView : public TComObjectRoot, public IPropertyObjectViewImpl, public IWindowObject {
 public:
  TestView() { ++g_views_alive; }
  virtual ~TestView() {
    --g_views_alive;
    // The window may already have gone with its frame, and a view that was never given one still
    // has a null handle, so IsWindow decides whether there is anything left to destroy.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectView>(this, iid, ppv);
  }
  HWND GetSafeHwnd() const override { return hwnd_; }
  // The window starts as a child of the given parent, and its text is what the test later expects
  // as the frame's title.
  void Make(HWND parent) {
    Init(this, nullptr, 0, 0, nullptr);
    hwnd_ = CreateWindow("TestView", "Epoch View : 0759 / 07590920.05o", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10),
                         parent, 0xE900, DefWindowProc);
  }

 private:
  HWND hwnd_ = nullptr;
};

TEST(ModuleViews, LiveInANewFrameBelowTheMainWindowUntilTheFrameIsClosed) {
  HWND main = CreateWindow("Main", "host", WS_OVERLAPPED, CRect(0, 0, 1024, 768), nullptr, 0, DefWindowProc);
  SetMainWindow(main);
  TComObject<TestView>* made = nullptr;
  ASSERT_EQ(TComObject<TestView>::Create(&made), S_OK);
  made->Make(main);  // made on the parent the command found
  HWND window = made->GetSafeHwnd();
  HWND frame = nullptr;
  ASSERT_EQ(kv::views::ShowModuleView(static_cast<IPropertyObjectView*>(made), nullptr, &frame), S_OK);
  made->Release();  // the host holds it now
  // The test's own reference is gone by here, so a count of 1 means the host's reference alone
  // keeps the view alive.
  EXPECT_EQ(g_views_alive, 1);
  EXPECT_EQ(GetParent(window), frame) << "the view's parent frame is the new frame";
  EXPECT_EQ(GetParent(frame), main);
  char title[128] = {};
  GetWindowText(frame, title, sizeof title);
  EXPECT_STREQ(title, "Epoch View : 0759 / 07590920.05o");
  EXPECT_EQ(kv::views::ModuleViewFrames(), std::vector<HWND>{frame});

  SendMessage(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(g_views_alive, 0) << "the host let the view go";
  EXPECT_TRUE(kv::views::ModuleViewFrames().empty());
  SetMainWindow(nullptr);
  DestroyWindow(main);
}

TEST(ModuleViews, AnObjectThatIsNoViewOrHasNoWindowIsNotShown) {
  TComObject<TestView>* made = nullptr;
  ASSERT_EQ(TComObject<TestView>::Create(&made), S_OK);
  // Init runs but Make does not, so GetSafeHwnd returns null and the view is refused with E_FAIL.
  made->Init(made, nullptr, 0, 0, nullptr);
  EXPECT_EQ(kv::views::ShowModuleView(static_cast<IPropertyObjectView*>(made), nullptr, nullptr), E_FAIL);
  made->Release();
  EXPECT_EQ(kv::views::ShowModuleView(nullptr, nullptr, nullptr), E_POINTER);
  // After the refusal the single Release must destroy the view, which proves that the failed call
  // kept no reference.
  EXPECT_EQ(g_views_alive, 0);
}

}  // namespace
