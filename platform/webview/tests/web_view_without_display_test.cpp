// Without a display (CTest runs this suite alone, with DISPLAY and
// WAYLAND_DISPLAY unset) no browser can be made: every caller gets the
// failure, and nothing aborts.
#include <gtest/gtest.h>

#include "platform/com/memory.h"
#include "platform/com/registrar.h"
#include "platform/ui/window.h"
#include "platform/webview/html_view.h"
#include "platform/webview/scripted_page_host.h"
#include "platform/webview/web_view.h"

namespace {

// The shown failures are the whole contract here: no display, a null view, and an HTML view whose
// Create answers false and leaves neither a handle of its own nor a child in its parent.
TEST(WebViewWithoutDisplay, CannotBeMadeAndTheViewGetsNoWindow) {
  // An ASSERT rather than an EXPECT, because with a display set the rest would open real windows
  // and its expectations would mean nothing.
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr) << "run this suite without a display";
  EXPECT_FALSE(kvweb::OpenDisplay());
  EXPECT_EQ(kvweb::TWebView::Create(100, 100), nullptr);
  HWND parent = CreateWindow(nullptr, "parent", 0, CRect(0, 0, 400, 400), nullptr, 0, &DefWindowProc);
  CHtmlView view;
  EXPECT_FALSE(view.Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(), parent, 1));
  EXPECT_EQ(view.GetSafeHwnd(), nullptr);
  EXPECT_TRUE(GetChildWindows(parent).empty());
  // Navigating a view whose Create failed must neither crash nor report anything, so reaching the
  // next line is the check.
  view.Navigate("http://127.0.0.1:1/", 0, nullptr, nullptr, nullptr, 0);  // nothing happens
  DestroyWindow(parent);
}

}  // namespace

namespace {

// SYSTEMTIME keeps the day of the week between month and day. It is passed as 0 because the
// conversion works from the date alone.
VARIANT Date(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  SYSTEMTIME time{year, month, 0, day, hour, minute, second, 0};
  VARIANT value;
  value.vt = VT_DATE;
  EXPECT_EQ(SystemTimeToVariantTime(&time, &value.date), 1);
  return value;
}

// Each VARIANT type is checked against the exact JavaScript text it turns into, then the rules for
// arrays and function names are checked through ScriptCallText.
TEST(WebViewWithoutDisplay, ScriptArgumentsAreWrittenAsTheScriptReadsThem) {
  VARIANT number, flag, text, empty, nested;
  number.vt = VT_R8;
  number.dblVal = -35.25;
  flag.vt = VT_BOOL;
  flag.boolVal = VARIANT_TRUE;
  text.vt = VT_BSTR;
  // The text holds what a script literal must escape: a quote, a backslash, a newline and U+2028,
  // which older JavaScript takes for a line end. The closing script tag is expected back
  // unchanged.
  text.bstrVal = SysAllocString(u"P\"1\\\n\u2028</script>");
  VariantInit(&empty);
  // Elements 0 and 2 are put and element 1 is left out. It stays VT_EMPTY and so is expected as
  // undefined between the number and the text.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  int32_t at = 0;
  SafeArrayPutElement(array, &at, &number);
  at = 2;
  SafeArrayPutElement(array, &at, &text);
  nested.vt = VT_ARRAY | VT_VARIANT;
  nested.parray = array;
  const struct {
    VARIANT value;
    const char* text;
  } cases[] = {
      {number, "-35.25"},
      {flag, "true"},
      {text, R"("P\"1\\\u000a\u2028</script>")"},
      {empty, "undefined"},
      {Date(2005, 4, 2, 6, 30, 15), "new Date(2005, 3, 2, 6, 30, 15, 0)"},
      {nested, R"([-35.25, undefined, "P\"1\\\u000a\u2028</script>"])"},
  };
  // JavaScript counts months from 0, so April, month 4 in Date, is expected as 3. The seventh
  // number is the milliseconds.
  for (const auto& c : cases) EXPECT_EQ(kvweb::ScriptValueText(c.value), c.text);

  VARIANT deeper;
  deeper.vt = VT_ARRAY | VT_VARIANT;
  deeper.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  at = 0;
  // An array inside an array is refused as a bad type, although the same inner array alone was
  // accepted above.
  SafeArrayPutElement(deeper.parray, &at, &nested);
  std::string script;
  EXPECT_EQ(kvweb::ScriptCallText("SetPoints", {deeper}, &script), DISP_E_BADVARTYPE) << "arrays are flat";
  // The function name goes into the script as code, so it must be a plain identifier. This one
  // would add a statement of its own.
  EXPECT_EQ(kvweb::ScriptCallText("alert(1);x", {}, &script), E_INVALIDARG);
  EXPECT_EQ(kvweb::ScriptCallText("9lives", {}, &script), E_INVALIDARG);
  // A dollar sign and an underscore may start a name, and digits may follow. A leading digit, as
  // in the case above, may not.
  EXPECT_EQ(kvweb::ScriptCallText("$_ok9", {}, &script), S_OK);
  // Each VARIANT is cleared on its own, since SafeArrayPutElement stores a copy and leaves the
  // source with its owner.
  VariantClear(&deeper);
  VariantClear(&nested);
  VariantClear(&text);
}

TEST(WebViewWithoutDisplay, ResourceAddressesNameTheModuleFileAndTheId) {
  EXPECT_EQ(kvweb::ResourcePageUrl("/opt/kv/modules/libNetImport.so", 1), "res:///opt/kv/modules/libNetImport.so/1");
  std::string path;
  uint32_t id = 0;
  // The last segment is the id and all before it the path, with %20 decoded to a space. 4294967295
  // is the largest value that fits the 32-bit id.
  ASSERT_TRUE(kvweb::ParseResourcePageUrl("res:///opt/kv%20x/libNetImport.so/4294967295", &path, &id));
  EXPECT_EQ(path, "/opt/kv x/libNetImport.so");
  EXPECT_EQ(id, 4294967295u);
  // Refused are a missing path, an empty or non-numeric id, another scheme, and ids too large for
  // 32 bits: 4294967296 is one too many and 99999999999 is far beyond.
  for (const char* bad : {"res://", "res:///lib.so/", "res:///lib.so/x1", "res:///lib.so/4294967296", "res://1",
                          "http://host/1", "res:///lib.so/99999999999"})
    EXPECT_FALSE(kvweb::ParseResourcePageUrl(bad, &path, &id)) << bad;
}

// The origin the external object is given to, compared with the origin a
// page's own script reads (location.origin).
TEST(WebViewWithoutDisplay, PageOriginsAreSchemeHostAndPortAsPagesSeeThem) {
  // Scheme and host come out in lower case, and user name, path, query and fragment are dropped. A
  // scheme's default port goes too (80 for http, 443 for https), while 8443 stays. An address that
  // is not http or https gives an empty origin, which stands for no origin at all.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8080/KVService/KVImport.aspx", "http://127.0.0.1:8080"},
      {"HTTP://Service.Example:80/a?b#c", "http://service.example"},
      {"https://h:443/", "https://h"},
      {"https://h:8443", "https://h:8443"},
      {"http://user:secret@h:81/", "http://h:81"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"res:///lib.so/1", ""},
      {"ftp://h/x.05o", ""},
      {"file:///etc/passwd", ""},
      {"about:blank", ""},
      {"127.0.0.1:8080", ""},
      {"", ""},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(kvweb::PageOrigin(url), origin) << url;
}

TEST(WebViewWithoutDisplay, TheScriptedPageHostRecordsWhatTheModuleDidAndPlaysThePage) {
  kvweb::TScriptedPageHost page;
  int completed = 0;
  std::vector<std::string> external;
  page.OnDocumentComplete([&] { ++completed; });
  page.OnExternalCall([&](const std::string& method, const std::vector<std::string>& args) {
    // The first argument alone is kept, which is enough for the one-argument calls below.
    external.push_back(method + "(" + (args.empty() ? "" : args[0]) + ")");
  });
  page.Navigate("res:///m.so/1");
  page.NavigatePost("http://service/KVService/KVImport.aspx", "<xml/>");
  // The entries are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(page.Navigations().size(), 2u);
  EXPECT_FALSE(page.Navigations()[0].post_body.has_value());
  EXPECT_EQ(page.Navigations()[1].post_body, "<xml/>");

  page.DeclareFunction("SetTimes");
  // The second argument is the result that calls of this function will give, so a script that
  // throws can be played without a browser.
  page.DeclareFunction("Broken", DISP_E_EXCEPTION);
  EXPECT_EQ(page.HasScriptMethod("SetTimes"), S_OK);
  // Three answers are told apart: S_OK for a declared function, S_FALSE for a well-formed name the
  // page lacks, and E_INVALIDARG for text that cannot be a name.
  EXPECT_EQ(page.HasScriptMethod("SetPoints"), S_FALSE);
  EXPECT_EQ(page.HasScriptMethod("no such"), E_INVALIDARG);
  VARIANT start = Date(2005, 4, 2, 0, 0, 0);
  EXPECT_EQ(page.CallScriptMethod("SetTimes", {start, start}), S_OK);
  EXPECT_EQ(page.CallScriptMethod("SetPoints", {}), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(page.CallScriptMethod("Broken", {}), DISP_E_EXCEPTION);
  ASSERT_EQ(page.CallsOf("SetTimes").size(), 1u);
  EXPECT_EQ(kvweb::ScriptValueText(page.CallsOf("SetTimes")[0]->args[1]), "new Date(2005, 3, 2, 0, 0, 0, 0)");
  // From here the question itself fails, even for a function that was declared, so a caller can be
  // tested against a page that cannot be asked.
  page.FailScriptQuestions(E_FAIL);
  EXPECT_EQ(page.HasScriptMethod("SetTimes"), E_FAIL);

  page.CompleteDocument();
  page.CallExternal("OnFileDownload", {"ftp://host/a.xml"});
  EXPECT_TRUE(external.empty()) << "no origin was given the external object";
  page.SetExternalOrigin("http://other/");
  page.CallExternal("OnFileDownload", {"ftp://host/a.xml"});
  EXPECT_TRUE(external.empty()) << "the page is of another origin";
  page.SetExternalOrigin("HTTP://Service:80/KVService/");
  page.CallExternal("OnFileDownload", {"ftp://host/a.xml"});
  EXPECT_EQ(completed, 1);
  // Three calls were made and one is recorded: the two dropped earlier are not kept and delivered
  // once the origin matches.
  EXPECT_EQ(external, std::vector<std::string>{"OnFileDownload(ftp://host/a.xml)"});
}

}  // namespace
