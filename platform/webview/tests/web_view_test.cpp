// The browser in a real window (CTest runs these under xvfb-run): pages
// posted to, page scripts calling the host through window.external, new
// windows refused, the process's locale kept, a screenshot.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/registrar.h"
#include "platform/objcore/resources.h"
#include "platform/ui/window.h"
#include "platform/webview/html_view.h"
#include "platform/webview/page_host.h"
#include "platform/webview/tests/loopback_page_server.h"
#include "platform/webview/web_view.h"

namespace {

// An upper limit in milliseconds for events that should come; the waits on a condition end once it
// holds.
constexpr int kWaitMs = 30000;

// Loopback pages only: containers without user namespaces cannot run the
// browser's sandbox, and the test proxies must not take loopback requests.
const bool kEnvironment = [] {
  // This runs while the file's statics are initialized, before main and so before a test opens the
  // display. The last argument of 1 replaces a value the caller's environment may hold.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("no_proxy", "*", 1);
  // A locale the process must not take: GTK would set it from here.
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();

int ToplevelCount() {
  GList* windows = gtk_window_list_toplevels();
  const int count = static_cast<int>(g_list_length(windows));
  // Only the list belongs to the caller; the windows in it do not, so they are left alone.
  g_list_free(windows);
  return count;
}

// Each test gets a server with its own port, pages and request list. The server is a member of the
// fixture, so it outlives the views a test body holds in local variables.
class WebView : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // display.
    ASSERT_TRUE(kvweb::OpenDisplay()) << "no display: these tests run under xvfb-run";
  }
  TLoopbackPageServer server_;
};

TEST_F(WebView, KeepsTheProcessLocaleWhenItOpensTheDisplay) {
  auto view = kvweb::TWebView::Create(300, 200);
  ASSERT_NE(view, nullptr);
  // With nullptr setlocale only reads the name. Had the process taken LC_ALL from the environment,
  // this would be "C.UTF-8".
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char number[32];
  std::snprintf(number, sizeof number, "%.2f", 1.5);
  EXPECT_STREQ(number, "1.50");
}

TEST_F(WebView, PostsTheBodyAndThePageCallsTheHostThroughItsExternalObject) {
  server_.AddPage("/settings", R"(<html><body><p id="p">settings</p>
    <script>window.external.OnOptionsSave('<xml><client>é &amp; b</client></xml>', 7);</script></body></html>)");
  auto view = kvweb::TWebView::Create(300, 200);
  ASSERT_NE(view, nullptr);
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  view->OnExternalCall([&](const std::string& method, const std::vector<std::string>& args) {
    calls.emplace_back(method, args);
  });
  // Set before the load, because the page's script calls the host while the page is still being
  // parsed.
  view->SetExternalOrigin(server_.Url("/settings"));
  view->PostAndLoad(server_.Url("/settings"), "<xml><client/></xml>", 10000);
  ASSERT_TRUE(view->WaitForLoad(kWaitMs));
  // The end of the load is not taken as proof that the call has arrived, so the call is waited for
  // on its own.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return !calls.empty(); }, kWaitMs));
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  // Only the first request is examined, so further requests by the browser would not disturb the
  // test.
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "<xml><client/></xml>");
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "OnOptionsSave");
  // Script text in HTML is not entity-decoded, so "&amp;" arrives as written, and the number 7
  // arrives as the string "7".
  EXPECT_EQ(calls[0].second, (std::vector<std::string>{"<xml><client>é &amp; b</client></xml>", "7"}));
  EXPECT_EQ(view->Uri(), server_.Url("/settings")) << "the answer is shown at the page's own address";
  EXPECT_FALSE(view->LastLoadFailed());
  // The page keeps its origin: its own scripts reach its server.
  EXPECT_EQ(view->RunScript("location.origin", kWaitMs), server_.Url(""));
}

TEST_F(WebView, AFailedPostShowsAnErrorPageAndCountsAsAFailure) {
  auto view = kvweb::TWebView::Create(300, 200);
  ASSERT_NE(view, nullptr);
  // The test counts on nothing listening on loopback port 1, so the connection fails.
  view->PostAndLoad("http://127.0.0.1:1/none", "x", 5000);
  // The wait succeeds although the post failed, since the error page counts as a finished load;
  // the failure is told by LastLoadFailed.
  ASSERT_TRUE(view->WaitForLoad(kWaitMs));
  EXPECT_TRUE(view->LastLoadFailed());
  const auto text = view->RunScript("document.body.textContent", kWaitMs);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("could not be opened"), std::string::npos) << *text;
}

TEST_F(WebView, AViewGoesAtOnceWhileItsServiceIsSilent) {
  server_.AddSilentPage("/silent");
  auto view = kvweb::TWebView::Create(300, 200);
  ASSERT_NE(view, nullptr);
  // The 60 second limit is far above the 2 seconds allowed below, so a reset that waited for the
  // post to time out would fail the test.
  view->PostAndLoad(server_.Url("/silent"), "<xml/>", 60000);
  // Waits until the server has recorded the request, so the post is truly under way when the view
  // goes.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return !server_.Requests().empty(); }, kWaitMs));
  const auto start = std::chrono::steady_clock::now();
  view.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "nobody waits for the answer";
  // The condition never holds, so this just runs the event loop for 100 ms, giving late callbacks
  // of the destroyed view a chance to show themselves.
  kvweb::PumpUntil([] { return false; }, 100);
}

TEST_F(WebView, PagesOpenNoNewWindows) {
  server_.AddPage("/page", R"(<html><body><a id="blank" href="/other" target="_blank">other</a></body></html>)");
  server_.AddPage("/other", "<html><body>other</body></html>");
  auto view = kvweb::TWebView::Create(300, 200);
  ASSERT_NE(view, nullptr);
  int tries = 0;
  view->OnNewWindow([&](const std::string&) { ++tries; });
  view->LoadUri(server_.Url("/page"));
  ASSERT_TRUE(view->WaitForLoad(kWaitMs));
  // Counted after the load, so the view's own windows are in the number and only a new one would
  // change it.
  const int windows = ToplevelCount();
  // The closing "1" gives the script a plain number as its result.
  view->RunScript("document.getElementById('blank').click(); 1", kWaitMs);
  ASSERT_TRUE(kvweb::PumpUntil([&] { return tries >= 1; }, kWaitMs)) << "the link's new window was never asked for";
  // The second way to a new window, from script instead of a link; what counts are the checks on
  // windows, address and requests below.
  view->RunScript("window.open('/other') === null", kWaitMs);
  // Something that must not happen cannot be waited for, so an unwanted window or request gets 300
  // ms to appear.
  kvweb::PumpUntil([] { return false; }, 300);
  EXPECT_EQ(ToplevelCount(), windows);
  EXPECT_EQ(view->Uri(), server_.Url("/page"));
  for (const auto& request : server_.Requests()) EXPECT_NE(request.path, "/other");
}

TEST_F(WebView, TakesAScreenshotOfThePage) {
  server_.AddPage("/shot", "<html><body style='background:#0a0'><h1>Settings</h1></body></html>");
  auto view = kvweb::TWebView::Create(320, 240);
  ASSERT_NE(view, nullptr);
  view->LoadUri(server_.Url("/shot"));
  ASSERT_TRUE(view->WaitForLoad(kWaitMs));
  // The process id keeps runs side by side from writing the same picture.
  const std::filesystem::path png =
      std::filesystem::temp_directory_path() / ("webview-shot-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(view->SaveScreenshot(png.string(), kWaitMs));
  // A rough check that an image was written; its content is not compared. Setting
  // KV_KEEP_SCREENSHOT to any value keeps the file for a look.
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  if (std::getenv("KV_KEEP_SCREENSHOT") == nullptr) std::filesystem::remove(png);
}

// The class library's view: an external object only when the view hands
// one out, answered from the view's dispatch map.
class TRecordingView : public CHtmlView {
 public:
  // The cast holds because this handler is listed only in the map of TRecordingView. It records
  // the first argument, or an empty string when there is none, so each call leaves exactly one
  // entry.
  static void Record(CHtmlView& view, const std::vector<std::string>& args) {
    static_cast<TRecordingView&>(view).calls.push_back(args.empty() ? "" : args[0]);
  }
  std::vector<std::string> calls;
  std::vector<std::string> navigations;
  bool external = true;
  // Points to a counter outside the view, as the view no longer exists when the test reads it.
  int* destroyed = nullptr;
  ~TRecordingView() override {
    if (destroyed != nullptr) ++*destroyed;
  }

 protected:
  void OnBeforeNavigate2(const char* url, DWORD, const char*, const std::string& post, const char*,
                         BOOL* cancel) override {
    // Recorded before the decision, so cancelled navigations are listed too. A post of "a=1" adds
    // " with a=1" to the address; an empty one adds nothing.
    navigations.push_back(std::string(url) + (post.empty() ? "" : " with " + post));
    *cancel = std::string(url).find("blocked") != std::string::npos;
  }
  HRESULT OnGetExternal(IHtmlExternal** out) override {
    // With external off the base class decides, which is the case of a view that hands out no
    // object.
    if (!external) return CHtmlView::OnGetExternal(out);
    *out = GetIDispatch(true);
    return S_OK;
  }
  std::span<const TDispatchEntry> GetDispatchMap() const override {
    // Static, because the returned span only refers to the entries and must stay valid after the
    // return.
    static const TDispatchEntry map[] = {{"Notify", 7, &TRecordingView::Record}};
    return map;
  }
};

TEST_F(WebView, TheClassLibraryViewAnswersItsPageFromItsDispatchMapAndGoesWithItsWindow) {
  server_.AddPage("/view", R"(<html><body><script>
    window.external.notify('lower case reaches it');
    window.external.Unknown('nothing');
    window.external.Notify('done');</script></body></html>)");
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 400, 400), nullptr, 0, &DefWindowProc);
  int destroyed = 0;
  // Not deleted by the test: destroying the parent window takes the child window and the view with
  // it.
  auto* view = new TRecordingView;
  view->destroyed = &destroyed;
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 5));
  EXPECT_EQ(GetParent(view->GetSafeHwnd()), parent);
  EXPECT_EQ(GetDlgCtrlID(view->GetSafeHwnd()), 5);
  // Only the origin of the address counts, so the root path serves for "/view" as well.
  view->SetExternalOrigin(server_.Url("/").c_str());
  view->Navigate(server_.Url("/view").c_str(), 0, nullptr, nullptr, nullptr, 0);
  // Two of the three calls have a map entry. "done" is sent last, so a record left by Unknown
  // would stand before it and break the comparison.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return view->calls.size() >= 2; }, kWaitMs));
  EXPECT_EQ(view->calls, (std::vector<std::string>{"lower case reaches it", "done"}));
  DestroyWindow(parent);
  EXPECT_EQ(destroyed, 1) << "the view is owned by its window";
}

TEST_F(WebView, TheClassLibraryViewMayCancelItsOwnAndItsPagesNavigations) {
  server_.AddPage("/start", R"(<html><body><a id="to" href="/blocked">blocked</a>
    <a id="fine" href="/fine">fine</a></body></html>)");
  server_.AddPage("/fine", "<html><body>fine</body></html>");
  server_.AddPage("/blocked", "<html><body>blocked</body></html>");
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 400, 400), nullptr, 0, &DefWindowProc);
  auto* view = new TRecordingView;
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 5));
  // The last two arguments are the post body and its length in bytes. This address contains
  // "blocked", so the view cancels it and the next call starts the first real load.
  view->Navigate(server_.Url("/blocked").c_str(), 0, nullptr, nullptr, "a=1", 3);
  view->Navigate(server_.Url("/start").c_str(), 0, nullptr, nullptr, "a=1", 3);
  ASSERT_TRUE(view->GetBrowser()->WaitForLoad(kWaitMs));
  view->GetBrowser()->RunScript("document.getElementById('to').click(); 1", kWaitMs);
  // Lets the cancelled click run its course before the next one, so the two navigations are
  // recorded in order.
  kvweb::PumpUntil([] { return false; }, 300);
  view->GetBrowser()->RunScript("document.getElementById('fine').click(); 1", kWaitMs);
  ASSERT_TRUE(view->GetBrowser()->WaitForLoad(kWaitMs));
  EXPECT_EQ(view->GetBrowser()->Uri(), server_.Url("/fine"));
  // Four entries: the two posts from the program with their body, then the two link clicks without
  // one.
  EXPECT_EQ(view->navigations, (std::vector<std::string>{server_.Url("/blocked") + " with a=1",
                                                         server_.Url("/start") + " with a=1", server_.Url("/blocked"),
                                                         server_.Url("/fine")}));
  // The cancel must take effect before anything is sent, so the server has not seen the path.
  for (const auto& request : server_.Requests()) EXPECT_NE(request.path, "/blocked");
  DestroyWindow(parent);
}

TEST_F(WebView, APageOfAViewWithoutExternalObjectReachesNothing) {
  server_.AddPage("/none", R"(<html><body><script>window.external.Notify('x');</script></body></html>)");
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 400, 400), nullptr, 0, &DefWindowProc);
  auto* view = new TRecordingView;
  // Set before Create, so the view has no external object from its start on.
  view->external = false;
  ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 5));
  // The origin is right on purpose: the absent object is then the only reason for the call to go
  // nowhere.
  view->SetExternalOrigin(server_.Url("/").c_str());
  view->Navigate(server_.Url("/none").c_str(), 0, nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(view->GetBrowser()->WaitForLoad(kWaitMs));
  kvweb::PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(view->calls.empty());
  DestroyWindow(parent);
}

TEST_F(WebView, AViewForAProgramsWindowRunsNoPageScriptsTellsTheTitleAndSavesThePagesBytes) {
  // The script would replace the title, so the static title seen later shows that it did not run.
  const std::string page =
      "<html><head><title>Static title</title></head><body><p>text</p>"
      "<script>document.title = 'Scripted title';</script></body></html>";
  server_.AddPage("/document", page);
  kvweb::TWebView::TOptions options;
  options.own_window = false;
  options.page_scripts = false;
  auto view = kvweb::TWebView::Create(options);
  ASSERT_NE(view, nullptr);
  // Packed by the program into a window of its own.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view->NativeWidget()));
  gtk_widget_show_all(window);
  std::vector<std::string> titles;
  // Both handlers are in place before LoadUri, so no notice of this load can be missed.
  view->OnTitleChanged([&titles](const std::string& title) { titles.push_back(title); });
  int finished = 0;
  view->OnLoadFinished([&finished] { ++finished; });

  view->LoadUri(server_.Url("/document"));
  ASSERT_TRUE(view->WaitForLoad(kWaitMs));
  EXPECT_EQ(finished, 1);
  // The title may be told after the load has finished.
  EXPECT_TRUE(kvweb::PumpUntil([&] { return !titles.empty(); }, kWaitMs));
  EXPECT_EQ(view->Title(), "Static title");
  ASSERT_FALSE(titles.empty());
  // Only the last title is checked, so intermediate ones are allowed.
  EXPECT_EQ(titles.back(), "Static title");

  const std::string saved = (std::filesystem::temp_directory_path() / "web_view_saved_page.html").string();
  ASSERT_TRUE(view->SaveMainResource(saved, kWaitMs));
  std::ifstream file(saved, std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::filesystem::remove(saved);
  // Compares with the bytes served, script included, not with a text rebuilt from the document.
  EXPECT_EQ(bytes, page);

  view->Stop();
  // The view lets go of its widget in the program's window.
  view.reset();
  // An empty GList is a null pointer, so this says that the window has no child left.
  EXPECT_TRUE(gtk_container_get_children(GTK_CONTAINER(window)) == nullptr);
  gtk_widget_destroy(window);
}

}  // namespace

namespace {

// The HTML resources of this test binary, as a module's would be.
const unsigned char kWaitPage[] =
    "<html><body><p>Please, wait...</p><script>function Ready() { return 1; }</script></body></html>";
// The 1 after the type is the number the page address asks for below; the size leaves out the
// literal's terminating zero.
const ResourceEntry kPageEntries[] = {{"HTML", 1u, 0, kWaitPage, sizeof kWaitPage - 1}};
const ResourceTable kPageTable{kPageEntries, 1};
// Only its address matters: it serves as the module handle under which the table is registered.
const int kPageModuleAnchor = 0;

VARIANT Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  // The two literal zeros are the day of the week and the milliseconds.
  SYSTEMTIME time{year, month, 0, day, hour, minute, second, 0};
  VARIANT value;
  value.vt = VT_DATE;
  SystemTimeToVariantTime(&time, &value.date);
  return value;
}

TEST_F(WebView, APageHostShowsModulePagesAndCallsTheScriptWithDatesAndArrays) {
  HINSTANCE module = &kPageModuleAnchor;
  // Must come before Navigate, as the page's address leads to this table.
  RegisterModuleResources(module, &kPageTable);
  // getMonth counts from 0, so April comes as 3 and needs the 1 added. Nothing is padded, which
  // makes the first report "2005-4-2 6:7:8/2006".
  server_.AddPage("/page", R"(<html><body><script>
    function SetTimes(a, b) { window.external.Report(a.getFullYear() + '-' + (a.getMonth() + 1) + '-' + a.getDate() + ' ' +
                                       a.getHours() + ':' + a.getMinutes() + ':' + a.getSeconds() + '/' + b.getFullYear()); }
    function SetPoints(lats, lons, names) {
      window.external.Report(lats.length + ':' + lats[0] + ',' + (lats[1] === undefined) + ',' + names[0]);
      window.external.OnFileDownload('http://127.0.0.1/a.xml');
    }
    function Throws() { throw new Error('no'); }
    </script></body></html>)");
  std::unique_ptr<kvweb::IPageHost> page = kvweb::MakeBrowserPageHost(300, 200);
  ASSERT_NE(page, nullptr);
  int completed = 0;
  std::vector<std::string> external;
  page->OnDocumentComplete([&] { ++completed; });
  page->OnExternalCall([&](const std::string& method, const std::vector<std::string>& args) {
    external.push_back(method + ":" + (args.empty() ? "" : args[0]));
  });

  page->Navigate(kvweb::ResourcePageUrl(GetModuleFileName(module), 1));
  ASSERT_TRUE(kvweb::PumpUntil([&] { return completed == 1; }, kWaitMs));
  EXPECT_EQ(page->HasScriptMethod("Ready"), S_OK) << "the module's page is shown";
  // SetTimes exists only in the server's page, so the answer changes from S_FALSE to S_OK once
  // that page is shown.
  EXPECT_EQ(page->HasScriptMethod("SetTimes"), S_FALSE);

  page->SetExternalOrigin(server_.Url("/page"));
  page->NavigatePost(server_.Url("/page"), "<xml/>");
  // The count goes up once per document, so 2 means that the posted page has replaced the
  // module's.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return completed == 2; }, kWaitMs));
  EXPECT_EQ(page->HasScriptMethod("SetTimes"), S_OK);
  EXPECT_EQ(page->HasScriptMethod("SetPolygon"), S_FALSE);
  EXPECT_EQ(page->CallScriptMethod("SetTimes", {Date(2005, 4, 2, 6, 7, 8), Date(2006, 1, 1, 0, 0, 0)}), S_OK);
  VARIANT lats;
  lats.vt = VT_ARRAY | VT_VARIANT;
  // Two elements from index 0, of which only the first is filled. The second stays an empty
  // VARIANT and reaches the script as undefined, hence "2:35.5,true,35.5".
  lats.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT lat;
  lat.vt = VT_R8;
  lat.dblVal = 35.5;
  int32_t at = 0;
  SafeArrayPutElement(lats.parray, &at, &lat);
  // The same array is passed three times, so names[0] is 35.5 as well. The call must leave it to
  // the caller, who releases it once below.
  EXPECT_EQ(page->CallScriptMethod("SetPoints", {lats, lats, lats}), S_OK);
  EXPECT_EQ(page->CallScriptMethod("Throws", {}), DISP_E_EXCEPTION);
  EXPECT_EQ(page->CallScriptMethod("Missing", {}), DISP_E_UNKNOWNNAME);
  VariantClear(&lats);
  // One report comes from SetTimes and two calls from SetPoints, and the comparison requires that
  // order.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return external.size() >= 3; }, kWaitMs));
  EXPECT_EQ(external, (std::vector<std::string>{"Report:2005-4-2 6:7:8/2006", "Report:2:35.5,true,35.5",
                                                "OnFileDownload:http://127.0.0.1/a.xml"}));
  UnregisterModuleResources(module);
}

}  // namespace
