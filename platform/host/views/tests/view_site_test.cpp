// The host's view site as modules reach it through the environment: a
// view shown for an object is found by its class and object, brought
// forward, and forgotten when its window goes.
#include "platform/host/views/view_site.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/com/registry.h"
#include "platform/framework/com_object.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_fixture.h"
#include "platform/host/views/module_view.h"
#include "platform/host/views/tests/view_test_job.h"
#include "platform/ui/clock.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

namespace {

using namespace kv::views::testing;

// Nothing here registers a class under this id. It is only the key handed to ShowView along with
// the view, and FindView must be given the same one.
constexpr CLSID kViewClass = MakeGuid("0b9e2f4c-7d1a-4e3b-9c55-2a6f8e1d0c77");

class SiteView : public TComObjectRoot, public IPropertyObjectViewImpl, public IWindowObject {
 public:
  virtual ~SiteView() {
    // A closed frame may have taken the window with it, so only a window that still exists is
    // destroyed here.
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObjectView>(this, iid, ppv);
  }
  HWND GetSafeHwnd() const override { return hwnd_; }
  void Make() {
    Init(this, nullptr, 0, 0, nullptr);
    hwnd_ = CreateWindow("SiteView", "Message center", WS_VISIBLE, CRect(0, 0, 10, 10), nullptr, 0, DefWindowProc);
  }

 private:
  HWND hwnd_ = nullptr;
};

struct ViewSite : ::testing::Test {
  ViewSite() {
    char tmpl[] = "/tmp/kvviewsite-XXXXXX";
    // mkdtemp writes the final name into tmpl, which is why that is a writable array and not a
    // pointer to a literal. Each test gets a directory, and so a registry file, of its own.
    dir = mkdtemp(tmpl);
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateLog("Host", &log);
    KVCoCreateHostEnvironment(log.Get(), nullptr, &root);
    // The ASSERT macros return from the function and cannot be used in a constructor, so failures
    // are recorded with EXPECT and setup runs on.
    EXPECT_EQ(fixture.Load(JobFixture(), root.Get()), S_OK) << fixture.Error();
    // Handle 1 is the Job in JobFixture. The pointer is a plain one that this struct does not
    // release, and the destructor's DestroyAll ends its use.
    job = fixture.Object(1);
    ComPtr<IServiceProvider> services = ComPtr<IUnknown>(root).As<IServiceProvider>();
    EXPECT_EQ(services->QueryService(IID_OF(IPropertyObjectViewSite), IID_OF(IPropertyObjectViewSite),
                                      site.AsVoidOut()),
              S_OK);
    EXPECT_EQ(services->QueryService(IID_OF(IFrameworkViewRegistrator), IID_OF(IFrameworkViewRegistrator),
                                      registrator.AsVoidOut()),
              S_OK);
  }
  ~ViewSite() override {
    // Teardown runs from the users to what they use: views close while the site, the job and the
    // environment still exist, then the service pointers go, then the objects, then the
    // environment. The registry is pointed elsewhere before its directory is removed.
    kv::views::CloseAllModuleViews();
    site.Reset();
    registrator.Reset();
    fixture.DestroyAll();
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  ComPtr<IPropertyObjectView> NewView() {
    TComObject<SiteView>* made = nullptr;
    TComObject<SiteView>::Create(&made);
    made->Make();
    // Create leaves the caller one reference, and the returned pointer takes that one over, so
    // there is no Release here.
    return ComPtr<IPropertyObjectView>::Adopt(static_cast<IPropertyObjectView*>(made));
  }
  ComPtr<IPropertyObjectView> Find(REFCLSID clsid, IPropertyObject* object) {
    ComPtr<IPropertyObjectView> view;
    // The result code is dropped on purpose: a miss leaves the pointer null, and the tests read
    // that as not found.
    site->FindView(clsid, object, &view);
    return view;
  }

  std::string dir;
  THostFixture fixture;
  IPropertyObject* job = nullptr;
  ComPtr<ILogStream> log;
  ComPtr<IUnknown> root;
  ComPtr<IPropertyObjectViewSite> site;
  ComPtr<IFrameworkViewRegistrator> registrator;
};

TEST_F(ViewSite, FindsTheViewShownForAnObjectByClassUntilItsWindowGoes) {
  ASSERT_TRUE(site);
  ASSERT_TRUE(registrator);
  EXPECT_FALSE(Find(kViewClass, job));
  ComPtr<IPropertyObjectView> view = NewView();
  ASSERT_EQ(site->ShowView(view.Get(), root.Get(), job, kViewClass), S_OK);
  EXPECT_EQ(Find(kViewClass, job).Get(), view.Get());
  // Class and object must both match: first the right class with another object (handle 2, the
  // point 0759), then the right job with another class id.
  EXPECT_FALSE(Find(kViewClass, fixture.Object(2)));
  EXPECT_FALSE(Find(IID_IUnknown, job));

  // The count is compared with its earlier value because the fixture does not reset it between
  // tests.
  const int32_t before = kv::views::ViewActivationCount();
  EXPECT_EQ(site->ActivateView(view.Get()), S_OK);
  EXPECT_EQ(kv::views::ViewActivationCount(), before + 1);

  HWND window = nullptr;
  view->get_Window(&window);
  // The window still exists at this point; the site is merely told that it went. That alone must
  // drop the entry, so the second notice finds nothing and returns S_FALSE, and activating the
  // view is then an invalid argument even though the test still holds it.
  EXPECT_EQ(site->OnViewWindowDestroyed(window), S_OK);
  EXPECT_FALSE(Find(kViewClass, job));
  EXPECT_EQ(site->OnViewWindowDestroyed(window), S_FALSE);
  EXPECT_EQ(site->ActivateView(view.Get()), E_INVALIDARG);
}

TEST_F(ViewSite, AViewWhoseFrameWasClosedIsNoLongerFound) {
  ComPtr<IPropertyObjectView> view = NewView();
  ASSERT_EQ(site->ShowView(view.Get(), root.Get(), job, kViewClass), S_OK);
  // Gives up the test's reference, so the view is closed with only the host's side holding it. The
  // second half closes through CloseView while the test keeps its reference.
  view.Reset();
  kv::views::CloseAllModuleViews();
  EXPECT_FALSE(Find(kViewClass, job));

  view = NewView();
  ASSERT_EQ(site->ShowView(view.Get(), root.Get(), job, kViewClass), S_OK);
  EXPECT_EQ(site->CloseView(view.Get()), S_OK);
  EXPECT_FALSE(Find(kViewClass, job));
}

TEST_F(ViewSite, RegisteredWindowsAreForgottenOnce) {
  HWND window = CreateWindow("Dialog", "", WS_VISIBLE, CRect(0, 0, 10, 10), nullptr, 0, DefWindowProc);
  const int32_t before = kv::views::RegisteredViewWindowCount();
  EXPECT_EQ(registrator->RegisterViewWindow(window, nullptr), S_OK);
  EXPECT_EQ(kv::views::RegisteredViewWindowCount(), before + 1);
  EXPECT_EQ(registrator->UnregisterViewWindow(window), S_OK);
  EXPECT_EQ(registrator->UnregisterViewWindow(window), S_FALSE);
  // The count must return exactly to its start, which also shows that the second, S_FALSE call did
  // not subtract again.
  EXPECT_EQ(kv::views::RegisteredViewWindowCount(), before);
  DestroyWindow(window);
}

}  // namespace
