// Composed HTML reports: one self-contained, well-formed document that HTML
// readers take, whatever encoding the items come in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/com/win32_errors.h"
#include "platform/objcore/app_folders.h"
#include "platform/reportcore/composition.h"
#include "platform/reportcore/report_html.h"
#include "platform/reportcore/tests/report_test_support.h"
#include "platform/reportcore/tests/report_pictures.h"
#include "platform/reportcore/xml_trans.h"

namespace {

using namespace kv::report::testing;

// Tests how ReportHtml turns item files into one page, and what it lets through on the way. Items
// are written as raw bytes, because their encoding is part of what is tested; Compose decodes
// them, rewrites their markup as XML, embeds neighbouring pictures as data URIs and inlines
// report.css from the application folder. The results are judged by string searches, by xmllint
// for well-formedness and by pandoc for what a reader sees. Compose refuses an existing target, so
// loops number their output files.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by the whole length of a match, so matches do not overlap: "aa" is found twice in
  // "aaaa". The part must not be empty, or the position would never advance.
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

class ReportHtmlCompose : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(app_.Dir() / "reports");
    // An unusual colour, so that finding it in the page shows that this very file was inlined.
    WriteBytes(app_.Path("reports/report.css"), "h1.report-title { color: #123456; }\ntd.fail { color: red; }\n");
    SetAppDir(app_.Dir().string() + "/");
  }
  // The application folder is a process-wide setting, so it must not keep pointing at this test's
  // folder.
  void TearDown() override { SetAppDir(""); }

  std::string Item(const std::string& name, const std::string& bytes) {
    WriteBytes(temp_.Path(name), bytes);
    return temp_.Path(name);
  }

  TempFolder app_;
  TempFolder temp_;
};

TEST_F(ReportHtmlCompose, JoinsItemsIntoOneWellFormedSelfContainedPage) {
  REQUIRE_TOOL("xmllint", "libxml2-utils");
  REQUIRE_TOOL("pandoc", "pandoc");
  // A table item as the transformation leaves it (UTF-16LE with its mark).
  const std::string table = temp_.Path("ITM0001.tmp");
  ASSERT_EQ(xmlTrans(TestData("table_report.xml"), TestData("table_report.xsl"), table, false), S_OK);
  // The name ends in .tmp, so the picture has to be recognised by its contents.
  WriteBytes(temp_.Path("PIC1A.tmp"), Bmp24(8, 4));
  const std::string picture =
      Item("ITM0002.tmp", "\xFF\xFE" + Utf16Le("<body><img src=\"PIC1A.tmp\" alt=\"CAD View\" align=\"absmiddle\" /><p /><br /></body>"));
  // Holds one example of each thing to be dropped: an event handler, a script, a javascript link,
  // a frame, and pictures from an absolute path and from the network. It has no mark, so it must
  // also be read as UTF-8.
  const std::string active = Item(
      "ITM0003.tmp",
      "<body><p onclick=\"steal()\">Plain UTF-8 \xC3\xA4</p><script>steal()</script><img src=\"/etc/hostname\" alt=\"abs\">"
      "<img src=\"http://example.com/x.png\" alt=\"net\"><a href=\"javascript:steal()\">link</a><iframe src=\"x\"></iframe></body>");
  // UTF-16 without its mark; read as UTF-8 the paragraph would come out broken.
  const std::string bare_utf16 = Item("ITM0004.tmp", Utf16Le("<body><p>No mark, UTF-16 \xE2\x88\x92</p></body>"));

  const std::string target = temp_.Path("KVR0001.htm");
  ASSERT_EQ(ReportHtml(target).Compose("Survey & <report>", {table, picture, active, bare_utf16}), S_OK);

  const ToolRun lint = RunTool({"xmllint", "--noout", target});
  EXPECT_EQ(lint.exit_code, 0) << lint.output;
  const std::string html = ReadBytes(target);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<title>Survey &amp; &lt;report&gt;</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1 class=\"report-title\" dir=\"auto\">Survey &amp; &lt;report&gt;</h1>"), std::string::npos)
      << "the report's name, in its own direction";
  EXPECT_NE(html.find("color: #123456;"), std::string::npos) << "report.css inlined";
  // Exactly one: the picture item's bitmap is embedded, and the two foreign sources are not.
  EXPECT_EQ(Count(html, "src=\"data:image/bmp;base64,"), 1u);
  // The word "steal" stands in the handler, the script and the link, so one search covers all
  // three.
  for (const char* gone : {"steal", "<script", "onclick", "/etc/hostname", "example.com", "<iframe"})
    EXPECT_EQ(html.find(gone), std::string::npos) << gone;
  EXPECT_NE(html.find("alt=\"abs\""), std::string::npos) << "a dropped source keeps its picture's text";

  const ToolRun text = RunTool({"pandoc", "-f", "html", "-t", "plain", target});
  ASSERT_EQ(text.exit_code, 0) << text.output;
  for (const char* seen : {"Survey & <report>", "Point Summary Report & more", "Northing (Meters)", "A\xE2\x88\x92" "1",
                           "3891763.236", "Plain UTF-8 \xC3\xA4", "No mark, UTF-16 \xE2\x88\x92"})
    EXPECT_NE(text.output.find(seen), std::string::npos) << seen << "\n" << text.output;
  // The order of the items is the report's.
  EXPECT_LT(text.output.find("3891763.236"), text.output.find("Plain UTF-8"));
  // With the comparison before it, this fixes the order as table, plain item, unmarked item, the
  // order passed to Compose.
  EXPECT_LT(text.output.find("Plain UTF-8"), text.output.find("No mark"));
}

TEST_F(ReportHtmlCompose, EmbedsOnlyPicturesBesideTheItem) {
  WriteBytes(temp_.Path("pic.bmp"), Bmp24(2, 2));
  WriteBytes(temp_.Path("logo.gif"), "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  // The eight bytes of the PNG signature and then filler: it is accepted although it could not be
  // decoded as an image.
  WriteBytes(temp_.Path("shot.png"), std::string("\x89PNG\r\n\x1A\n", 8) + "rest");
  WriteBytes(temp_.Path("notes.txt"), "not a picture");
  std::filesystem::create_directories(temp_.Dir() / "sub");
  // A proper bitmap, so only its place in a subfolder can be the reason for leaving it out.
  WriteBytes(temp_.Path("sub/deep.bmp"), Bmp24(2, 2));
  struct Case {
    const char* src;
    const char* expected;  // the start of the src kept, or null when dropped
  };
  // The expected starts are the base64 of each format's first bytes: a bitmap begins with "BM", 42
  // 4D, whose first two groups of six bits are 16 and 36, giving "Qk".
  const Case cases[] = {
      {"pic.bmp", "data:image/bmp;base64,Qk"}, {"logo.gif", "data:image/gif;base64,R0lG"},
      {"shot.png", "data:image/png;base64,iVBOR"}, {"notes.txt", nullptr},
      {"missing.bmp", nullptr}, {"sub/deep.bmp", nullptr}, {"../pic.bmp", nullptr},
      {"..", nullptr}, {"file:pic.bmp", nullptr}, {"", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // The item lies in the same folder as the pictures, and a src is looked up relative to that
    // place.
    const std::string item = Item("item.tmp", std::string("<body><img alt=\"x\" src=\"") + c.src + "\"></body>");
    const std::string target = temp_.Path("out" + std::to_string(n++) + ".htm");
    ASSERT_EQ(ReportHtml(target).Compose("t", {item}), S_OK);
    const std::string html = ReadBytes(target);
    if (c.expected != nullptr)
      EXPECT_NE(html.find(std::string("src=\"") + c.expected), std::string::npos) << html;
    else
      EXPECT_EQ(html.find("src="), std::string::npos) << html;
  }
}

TEST_F(ReportHtmlCompose, TakesOverWhatXmlCanSayAndLeavesOutTheRest) {
  REQUIRE_TOOL("xmllint", "libxml2-utils");
  struct Case {
    const char* name;
    std::string item;
    const char* expected;  // the body after the title band
  };
  std::string deep;
  // 260 levels, 60 more than are kept, and none of them closed, so the composer has to supply the
  // end tags too.
  for (int i = 0; i < 260; ++i) deep += "<div>";
  deep += "bottom";
  // In the first case the rule ends the open paragraph, and the end tag that follows adds nothing.
  // Of two attributes with one name the first wins, as XML forbids repeating it. The numeric
  // references name characters XML does not allow, so "x", "y" and "z" close up.
  const Case cases[] = {
      {"void elements end in />", "<p>a<br>b<hr></p>", "<p>a<br />b</p><hr />"},
      {"a name without a value stands for itself", "<input type=checkbox checked>", "<input type=\"checkbox\" checked=\"checked\" />"},
      {"one attribute of a name", "<td class=a class=b>x</td>", "<td class=\"a\">x</td>"},
      {"no XML name: the content stays", "<p><a:b>inside</a:b></p>", "<p>inside</p>"},
      {"left out with all it holds", "<p>kept<style>p{}</style><object><p>gone</p></object></p>", "<p>kept</p>"},
      {"a meta does not change the reading", "<meta charset=\"UTF-16\"><p>\xC3\xA4</p>", "<p>\xC3\xA4</p>"},
      {"references that XML cannot carry", "<p title=\"a &amp; b\">x&#1;y&#xFFFE;z</p>", "<p title=\"a &amp; b\">xyz</p>"},
      {"comments and instructions", "<p>a<!-- c -- d --><?pi x?>b</p>", "<p>ab</p>"},
      {"deeper than 200 levels: text only", deep, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = Item("item.tmp", c.item);
    const std::string target = temp_.Path("take" + std::to_string(n++) + ".htm");
    ASSERT_EQ(ReportHtml(target).Compose("t", {item}), S_OK);
    const ToolRun lint = RunTool({"xmllint", "--noout", target});
    EXPECT_EQ(lint.exit_code, 0) << lint.output;
    const std::string html = ReadBytes(target);
    const std::string band = "<h1 class=\"report-title\" dir=\"auto\">t</h1>";
    // Cuts out what stands between the title band and the end of the body, so the comparison
    // covers the item's markup and nothing else.
    const size_t from = html.find(band) + band.size();
    const std::string body = html.substr(from, html.find("</body>") - from);
    if (c.expected != nullptr) {
      EXPECT_EQ(body, c.expected);
    } else {
      // The 60 innermost elements are dropped, but the text inside them must remain.
      EXPECT_EQ(Count(body, "<div>"), 200u);
      EXPECT_NE(body.find("bottom"), std::string::npos);
    }
  }
}

TEST_F(ReportHtmlCompose, ReadsItemsByTheirMarkOrTheirZeroBytes) {
  // The last character lies outside the 16-bit range, so its UTF-16 forms hold a surrogate pair
  // that must be joined again.
  const std::string text = "<p>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</p>";
  const std::string expected = "<p>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</p>";
  // One text in four forms. Without a mark the two encodings are told apart by zero bytes:
  // UTF-16LE gives every ASCII character a zero second byte, and the UTF-8 text has none.
  const std::pair<const char*, std::string> cases[] = {
      {"UTF-16LE with mark", "\xFF\xFE" + Utf16Le(text)},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + text},
      {"UTF-16LE without mark", Utf16Le(text)},
      {"UTF-8 without mark", text},
  };
  for (const auto& [name, bytes] : cases) EXPECT_EQ(kv::report::DecodeItemBytes(bytes), expected) << name;
  // E9 opens a three-byte sequence that never follows, so it becomes U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(kv::report::DecodeItemBytes("caf\xE9"), "caf\xEF\xBF\xBD") << "not UTF-8: replaced, never passed on";
  // Seven bytes: the mark, "A" as 41 00, the surrogate D800 as 00 D8, and a single 42. The result
  // is "A" and one replacement character. The length is given because the data contains zeros.
  EXPECT_EQ(kv::report::DecodeItemBytes(std::string("\xFF\xFE" "A\0\x00\xD8" "B", 7)), "A\xEF\xBF\xBD")
      << "a lone surrogate and an odd last byte";
  EXPECT_EQ(kv::report::DecodeItemBytes(""), "");
}

TEST_F(ReportHtmlCompose, LeavesAnExistingTargetAlone) {
  const std::string item = Item("item.tmp", "<body><p>new</p></body>");
  const std::string target = Item("taken.htm", "old contents");
  EXPECT_EQ(ReportHtml(target).Compose("t", {item}), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
  // The refusal must come before anything is written, so the old contents are still there.
  EXPECT_EQ(ReadBytes(target), "old contents");
}

TEST_F(ReportHtmlCompose, AFailedItemLeavesNoReport) {
  const std::string target = temp_.Path("report.htm");
  EXPECT_TRUE(FAILED(ReportHtml(target).Compose("t", {temp_.Path("no-such-item.tmp")})));
  // A report that fails must not leave a partial file at the target, which would also block the
  // next attempt.
  EXPECT_FALSE(std::filesystem::exists(target));
  // An item beyond the size bound (a sparse file: nothing is written).
  const std::string huge = temp_.Path("huge.tmp");
  WriteBytes(huge, "");
  // One byte over the limit, the smallest size that must be refused.
  std::filesystem::resize_file(huge, ReportHtml::kMaxItemBytes + 1);
  EXPECT_EQ(ReportHtml(target).Compose("t", {huge}), HRESULT_FROM_WIN32(kv::report::kErrorFileTooLarge));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(ReportHtmlCompose, WithoutReportCssTheReportKeepsItsContent) {
  // Takes away the sheet that SetUp wrote; the missing file must not make Compose fail.
  std::filesystem::remove(app_.Path("reports/report.css"));
  const std::string target = temp_.Path("plain.htm");
  ASSERT_EQ(ReportHtml(target).Compose("Plain", {Item("item.tmp", "<p>kept</p>")}), S_OK);
  const std::string html = ReadBytes(target);
  // The style element is left out altogether, not written empty.
  EXPECT_EQ(html.find("<style"), std::string::npos);
  EXPECT_NE(html.find("<p>kept</p>"), std::string::npos);
  EXPECT_NE(html.find("<h1 class=\"report-title\" dir=\"auto\">Plain</h1>"), std::string::npos);
}

}  // namespace
