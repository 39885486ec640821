// The settings dialog with the service's page in a real browser window
// (CTest runs these under xvfb-run): the page is posted the user's
// settings with the client facts, and what its script hands back through
// window.external.OnOptionsSave becomes the options file.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/host/host_environment.h"
#include "platform/ui/prompt_script.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/webview/tests/loopback_page_server.h"
#include "platform/webview/web_view.h"
#include "processing/results/autoimport/autoimport_options.h"
#include "processing/results/autoimport/settings_page.h"
#include "processing/results/autoimport/tests/settings_page_support.h"

namespace {

// An upper bound for slow machines; a wait whose condition comes true earlier need not use it up.
constexpr int kWaitMs = 30000;
constexpr char kPagePath[] = "/KVService/KVSettings.aspx";
constexpr char kStoredSettings[] =
    R"(<xml version="1.0" encoding="UTF-8"><client><station>0759</station><interval>30</interval></client></xml>)";

// Loopback pages only: no sandbox (containers without user namespaces), no
// proxy; and a locale the process must not take from GTK.
const bool kEnvironment = [] {
  // Initialising a namespace-scope constant runs this before main, so the variables are set before
  // a test opens the display or starts a browser. The last argument, 1, overwrites values
  // inherited from the shell.
  setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  setenv("no_proxy", "*", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  return true;
}();

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The settings page of the service: it hands `settings` back as soon as
// it runs; a link opens a new window.
std::string SettingsPageHtml(const std::string& settings) {
  // The settings are pasted between single quotes in the script, so they must hold no apostrophe,
  // backslash or line break. The XML used by these tests quotes its attributes with double quotes
  // and passes unchanged.
  return R"(<html><head><title>Settings</title></head><body style="font-family:sans-serif">
<h2>Reference data settings</h2><p>Station 0759, interval 30 s</p>
<a id="blank" href="/KVService/Help.aspx" target="_blank">Help</a>
<script>window.external.OnOptionsSave(')" +
         settings + R"(');</script></body></html>)";
}

int ToplevelCount() {
  // GTK hands over the list but not the windows in it, so only the list is freed.
  GList* windows = gtk_window_list_toplevels();
  const int count = static_cast<int>(g_list_length(windows));
  g_list_free(windows);
  return count;
}

class SettingsPage : public SettingsPageTest {
 protected:
  void SetUp() override {
    // The base class must run first: it creates the environment that SetServiceAddress writes to.
    // The server is a member, so it is already listed with its address here and outlives the
    // dialog of each test body.
    SettingsPageTest::SetUp();
    ASSERT_TRUE(kvweb::OpenDisplay()) << "no display: these tests run under xvfb-run";
    SetServiceAddress(server_.Url("").substr(std::string("http://").size()));
  }
  // Keeps only the posts to the settings page, so other requests the browser makes do not disturb
  // the count of one that the tests expect.
  std::vector<TRecordedRequest> Posts() const {
    std::vector<TRecordedRequest> posts;
    for (const auto& request : server_.Requests())
      if (request.method == "POST" && request.path == kPagePath) posts.push_back(request);
    return posts;
  }
  TLoopbackPageServer server_;
};

TEST_F(SettingsPage, PostsTheSettingsWithTheClientFactsAndStoresWhatThePageHandsBack) {
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // dialog reads it. It holds station 3040, so finding 0759 later proves that the page's settings
  // replaced it.
  std::ofstream(OptionsFile(), std::ios::binary) << R"(<xml version="1.0" encoding="UTF-8"><client><station>3040</station></client></xml>)";
  server_.AddPage(kPagePath, SettingsPageHtml(kStoredSettings));
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  char title[64] = {};
  GetWindowText(dialog.GetSafeHwnd(), title, sizeof title);
  EXPECT_STREQ(title, "Auto import options");
  ASSERT_NE(dialog.GetHtmlElement()->GetView(), nullptr);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << "the browser must leave the process's numbers alone";
  // The page's call arrives through the event loop some time after Create returns, so the file is
  // read again on each turn until the new station appears.
  ASSERT_TRUE(kvweb::PumpUntil([&] { return ReadFile(OptionsFile()).find("0759") != std::string::npos; }, kWaitMs))
      << "the page's settings never arrived";

  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].content_type, "application/x-www-form-urlencoded");
  // The judge is another process and reads its input from files, so the posted body is written out
  // first.
  const std::string body_file = folder_ / "body.xml";
  std::ofstream(body_file, std::ios::binary) << posts[0].body;
  // The stored document has a station element, hence the last argument; the test of the default
  // document below passes none.
  EXPECT_TRUE(SettingsJudge({"body", body_file, "1033", "7", "station"}));
  const std::string sent_file = folder_ / "sent.xml";
  std::ofstream(sent_file, std::ios::binary) << kStoredSettings;
  EXPECT_TRUE(SettingsJudge({"same", OptionsFile(), sent_file}));
  EXPECT_EQ(ErrorBoxes(), 0);

  // Runs only when the variable names a target file, and the result is not checked, so a picture
  // cannot change the verdict.
  if (const char* shot = std::getenv("KV_SETTINGS_SCREENSHOT"))
    dialog.GetHtmlElement()->GetView()->GetBrowser()->SaveScreenshot(shot, kWaitMs);
  dialog.DestroyWindow();
}

TEST_F(SettingsPage, WithoutAnOptionsFileTheDefaultDocumentIsPosted) {
  // This page has no script and hands nothing back, so an options file found at the end could only
  // have been written by the dialog itself.
  server_.AddPage(kPagePath, "<html><body>settings</body></html>");
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.GetHtmlElement()->WaitForFirstLoad(kWaitMs));
  const auto posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  const std::string body_file = folder_ / "body.xml";
  std::ofstream(body_file, std::ios::binary) << posts[0].body;
  EXPECT_TRUE(SettingsJudge({"body", body_file, "1033", "7"}));
  EXPECT_FALSE(std::filesystem::exists(OptionsFile())) << "the program writes the file only for the page";
  dialog.DestroyWindow();
}

TEST_F(SettingsPage, ALinkToANewWindowOpensNothing) {
  server_.AddPage(kPagePath, SettingsPageHtml(kStoredSettings));
  server_.AddPage("/KVService/Help.aspx", "<html><body>help</body></html>");
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.GetHtmlElement()->WaitForFirstLoad(kWaitMs));
  kvweb::TWebView* browser = dialog.GetHtmlElement()->GetView()->GetBrowser();
  // Counted before the click, because the dialog's own window may be among the toplevels; only a
  // change matters.
  const int windows = ToplevelCount();
  // Tries both ways to open a window, a link with a target and window.open. The closing 1 gives
  // the script a plain value as its result.
  browser->RunScript("document.getElementById('blank').click(); window.open('/KVService/Help.aspx'); 1", kWaitMs);
  // The condition is never true, so this simply runs the event loop for half a second, giving an
  // unwanted window or request time to appear before the checks.
  kvweb::PumpUntil([] { return false; }, 500);
  EXPECT_EQ(ToplevelCount(), windows);
  EXPECT_EQ(browser->Uri(), server_.Url(kPagePath));
  for (const auto& request : server_.Requests()) EXPECT_NE(request.path, "/KVService/Help.aspx");
  dialog.DestroyWindow();
}

TEST_F(SettingsPage, SettingsThatDoNotParseShowTheErrorBoxAndLeaveTheFile) {
  const std::string before = R"(<xml version="1.0" encoding="UTF-8"><client><station>3040</station></client></xml>)";
  std::ofstream(OptionsFile(), std::ios::binary) << before;
  // The client element is not closed, so the text is not well-formed XML.
  server_.AddPage(kPagePath, SettingsPageHtml("<xml><client></xml>"));
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  // The error box marks the moment the page's call has been dealt with; comparing the file earlier
  // would pass without proving anything.
  ASSERT_TRUE(kvweb::PumpUntil([] { return ErrorBoxes() > 0; }, kWaitMs)) << "no error box";
  EXPECT_EQ(ReadFile(OptionsFile()), before);
  dialog.DestroyWindow();
}

TEST_F(SettingsPage, AMissingServiceAddressShowsTheErrorBoxAndRequestsNothing) {
  // The fixture's environment already has a service address from SetUp, so this test needs a
  // second one to which none was written.
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &env), S_OK);
  CNetImportDlg dialog(env.Get());
  ASSERT_TRUE(dialog.Create());
  EXPECT_NE(dialog.GetHtmlElement()->GetView(), nullptr) << "the view stays, blank";
  EXPECT_EQ(ErrorBoxes(), 1);
  // Here the wait is expected to run out, so it is kept to one second instead of the usual thirty.
  EXPECT_FALSE(dialog.GetHtmlElement()->WaitForFirstLoad(1000));
  EXPECT_TRUE(server_.Requests().empty());
  dialog.DestroyWindow();
}

// A modal run as the Setup button makes it: the answers play once the
// page has loaded, and the page's call is taken before the dialog ends.
TEST_F(SettingsPage, AModalRunTakesThePagesSettingsAndStoresItsRectangle) {
  server_.AddPage(kPagePath, SettingsPageHtml(kStoredSettings));
  // The answer must be queued before the run, which is modal and returns only once the dialog has
  // ended.
  kvui::AddScriptedAnswer({"", CNetImportDlg::kHelpId, "Cancel"});
  RunNetImportSettings(env_.Get());
  const std::string sent_file = folder_ / "sent.xml";
  std::ofstream(sent_file, std::ios::binary) << kStoredSettings;
  EXPECT_TRUE(SettingsJudge({"same", OptionsFile(), sent_file}));
  CRect stored;
  stored = autoimport::ReadDialogRect(env_.Get());
  // Across, (1920 - 400) / 2 = 760 and 760 + 400 = 1160; down, (1040 - 400) / 2 = 320 and 320 +
  // 400 = 720.
  EXPECT_EQ(stored, CRect(760, 320, 1160, 720)) << "400 x 400 centred over the 1920 x 1040 work area";
  // An empty list shows that the queued Cancel was used, so the dialog ended through it.
  EXPECT_TRUE(kvui::UnusedScriptedAnswers().empty());
}

TEST_F(SettingsPage, ThePageFillsTheDialog) {
  // The stored rectangle is 700 - 100 = 600 wide and 550 - 100 = 450 high, different from the 400
  // x 400 used when nothing is stored, so the sizes checked below can only come from it.
  ASSERT_EQ(autoimport::WriteDialogRect(env_.Get(), CRect(100, 100, 700, 550)), S_OK);
  server_.AddPage(kPagePath, "<html><body>settings</body></html>");
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  CHtmlViewOpt* view = dialog.GetHtmlElement()->GetView();
  ASSERT_NE(view, nullptr);
  CRect rect;
  ASSERT_TRUE(GetWindowRect(view->GetSafeHwnd(), &rect));
  EXPECT_EQ(rect, CRect(0, 0, 600, 450));
  ASSERT_TRUE(dialog.GetHtmlElement()->WaitForFirstLoad(kWaitMs));
  // The page learns its size later than the window does, so the script is asked repeatedly until
  // it reports 600x450.
  EXPECT_TRUE(kvweb::PumpUntil(
      [&] { return view->GetBrowser()->RunScript("window.innerWidth + 'x' + window.innerHeight", 5000) == "600x450"; },
      kWaitMs))
      << "the browser window follows the dialog";
  dialog.DestroyWindow();
}

// The settings page links to a page of another site (another port is
// another origin): that page finds no external object, and what it tries to
// store never reaches the options file.
TEST_F(SettingsPage, APageOfAnotherOriginCannotStoreSettings) {
  const std::string before = R"(<xml version="1.0" encoding="UTF-8"><client><station>3040</station></client></xml>)";
  std::ofstream(OptionsFile(), std::ios::binary) << before;
  // A second server on its own port makes the other origin.
  TLoopbackPageServer other;
  other.AddPage("/elsewhere", R"(<html><body><p>another site</p><script>
    var found = typeof window.external;
    try { window.external.OnOptionsSave('<xml><client><station>9999</station></client></xml>'); } catch (e) {}
    </script></body></html>)");
  server_.AddPage(kPagePath,
                  "<html><body><a id=\"away\" href=\"" + other.Url("/elsewhere") + "\">away</a></body></html>");
  CNetImportDlg dialog(env_.Get());
  ASSERT_TRUE(dialog.Create());
  ASSERT_TRUE(dialog.GetHtmlElement()->WaitForFirstLoad(kWaitMs));
  kvweb::TWebView* browser = dialog.GetHtmlElement()->GetView()->GetBrowser();
  browser->RunScript("document.getElementById('away').click(); 1", kWaitMs);
  // The address can change before the new page's script has run. "found" exists only on that page
  // and holds the text typeof returned, so its being a string shows the script got that far.
  ASSERT_TRUE(kvweb::PumpUntil(
      [&] { return browser->Uri() == other.Url("/elsewhere") && browser->RunScript("typeof found", 5000) == "string"; },
      kWaitMs))
      << "the link was not followed";
  EXPECT_EQ(browser->RunScript("found", kWaitMs), "undefined");
  kvweb::PumpUntil([] { return false; }, 300);  // a call it made would have arrived by now
  EXPECT_EQ(ReadFile(OptionsFile()), before);
  EXPECT_EQ(ErrorBoxes(), 0);
  dialog.DestroyWindow();
}

}  // namespace
