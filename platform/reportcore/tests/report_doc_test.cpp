// Word reports: a document word processors open and convert, with the
// template's styles, and the text items written for it.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/memory.h"
#include "platform/reportcore/report_doc.h"
#include "platform/reportcore/tests/report_pictures.h"
#include "platform/reportcore/tests/report_test_support.h"
#include "platform/reportcore/xml_trans.h"

namespace {

using namespace kv::report::testing;

// Exercises ReportDoc from both ends: mkText, which turns a text and rows of placeholders into a
// UTF-16LE item file, and Compose, which joins item files into one page styled from a template.
// The text cases decode the item file and compare it whole. The compose tests share a fixture with
// a temporary folder, and the largest of them hands the page to XML, HTML and word processing
// tools, since other programs must be able to read it. Compose refuses a target that exists, so
// each call that should succeed gets a free path.
std::string ResourceFile(const std::string& name) { return std::string(KV_REPORT_RESOURCES) + "/" + name; }

// The text of a Word item file (UTF-16LE after its mark), as UTF-8.
std::string ItemText(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  // An EXPECT, so a wrong mark is reported and the rest is still decoded for the caller's
  // comparison.
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string wide;
  // Starts after the two mark bytes and takes the low byte first, so 41 00 gives U+0041. The
  // unsigned casts keep a byte such as E4 from being sign-extended into the upper half. An odd
  // last byte is not read.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return Utf16ToUtf8(wide);
}

// The first value needs escaping, the second names other placeholders, and the GEOID row stands
// last so that a count of 2 leaves it out. The middle column becomes the class of the bdi element
// around the value.
const TReportPlaceholder kPlaceholders[] = {
    {"%PROJECT NAME%", "project_name", "0759 & <3040>.kvp"},
    {"%PROJECT COMMENT%", "project_comment", "mentions %GEOID% and %PROJECT NAME%"},
    {"%GEOID%", "geoid", "EGM96"},
};

TEST(ReportDocText, ReplacesPlaceholdersInOnePassAndEscapesEverything) {
  const TempFolder folder;
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // the fragment's paragraphs
  };
  // A line end that closes the text adds no paragraph, while an empty line between two others
  // becomes an empty paragraph. Adjacent marks are both replaced, and a percent sign that opens no
  // known mark stays as it is.
  const Case cases[] = {
      {"one line per paragraph, CR LF or LF", "Name: %PROJECT NAME%\r\nGeoid: %GEOID%\nEnd\r\n",
       "<p dir=\"auto\">Name: <bdi class=\"project_name\">0759 &amp; &lt;3040&gt;.kvp</bdi></p>"
       "<p dir=\"auto\">Geoid: <bdi class=\"geoid\">EGM96</bdi></p><p dir=\"auto\">End</p>"},
      {"a value is never searched again", "%PROJECT COMMENT%",
       "<p dir=\"auto\"><bdi class=\"project_comment\">mentions %GEOID% and %PROJECT NAME%</bdi></p>"},
      {"twice, and unknown marks kept", "%GEOID%%GEOID% %OTHER% 100%",
       "<p dir=\"auto\"><bdi class=\"geoid\">EGM96</bdi><bdi class=\"geoid\">EGM96</bdi> %OTHER% 100%</p>"},
      {"an empty line in the middle", "a\r\n\r\nb", "<p dir=\"auto\">a</p><p dir=\"auto\"></p><p dir=\"auto\">b</p>"},
      {"no text", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = folder.Path("ITM.tmp");
    // The cases share one path, so mkText must replace the item file left by the case before.
    ASSERT_EQ(ReportDoc(item, "").mkText("Project <Report>", c.text, 3, kPlaceholders), S_OK);
    EXPECT_EQ(ItemText(item), std::string("<body><h2 class=\"item-title\" dir=\"auto\">Project &lt;Report&gt;</h2>") +
                                  c.expected + "</body>");
  }
  // Only the first `count` rows take part.
  ASSERT_EQ(ReportDoc(folder.Path("ITM.tmp"), "").mkText("T", "%GEOID%", 2, kPlaceholders), S_OK);
  // With a count of 2 the GEOID row is out of reach, so its mark stays in the text as plain
  // characters.
  EXPECT_NE(ItemText(folder.Path("ITM.tmp")).find("<p dir=\"auto\">%GEOID%</p>"), std::string::npos);
  EXPECT_EQ(ReportDoc(folder.Path("ITM.tmp"), "").mkText("T", "x", 1, nullptr), E_INVALIDARG);
}

class ReportDocCompose : public ::testing::Test {
 protected:
  // The three kinds of item a Word report holds: text, table, picture.
  std::vector<YString> Items() {
    const std::string text = folder_.Path("ITM0001.tmp");
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_EQ(ReportDoc(text, "").mkText("Project Report", "Project name: %PROJECT NAME%\r\n", 3, kPlaceholders), S_OK);
    const std::string table = folder_.Path("ITM0002.tmp");
    EXPECT_EQ(xmlTrans(TestData("table_report.xml"), TestData("table_report.xsl"), table, false), S_OK);
    // The picture lies in the same folder as its item, because the item's src gives only a bare
    // file name.
    WriteBytes(folder_.Path("PIC0001.tmp"), Bmp24(40, 20));
    const std::string picture = folder_.Path("ITM0003.tmp");
    WriteBytes(picture, "\xFF\xFE" + Utf16Le("<body><img src=\"PIC0001.tmp\" alt=\"Map View\" align=\"absmiddle\" /><p /><br /></body>"));
    return {text, table, picture};
  }
  TempFolder folder_;
};

TEST_F(ReportDocCompose, AWordProcessorOpensItWithEveryCellAndPicture) {
  REQUIRE_TOOL("xmllint", "libxml2-utils");
  REQUIRE_TOOL("pandoc", "pandoc");
  REQUIRE_TOOL("soffice", "libreoffice-writer-nogui");
  const std::string target = folder_.Path("KVR0001.htm");
  ReportDoc doc(target, ResourceFile("report.dot"));
  ASSERT_EQ(doc.Compose(Items()), S_OK);
  EXPECT_FALSE(doc.UsedBuiltInStyles());
  // Without its HTML option xmllint parses the page as XML, so an unclosed element or a bare
  // ampersand fails here.
  const ToolRun lint = RunTool({"xmllint", "--noout", target});
  EXPECT_EQ(lint.exit_code, 0) << lint.output;
  const std::string html = ReadBytes(target);
  EXPECT_NE(html.find("content=\"Word.Document\""), std::string::npos);
  EXPECT_NE(html.find("margin: 56.7pt 56.7pt 56.7pt 70.9pt;"), std::string::npos) << "report.dot's styles";
  EXPECT_NE(html.find("<td class=\"fail\">"), std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/x-ms-bmp;base64,"), std::string::npos);

  // Some literals are split because a hex escape takes in all the hex digits after it: the "1" and
  // the "e" would otherwise become part of the byte before them.
  const char* cells[] = {"Project Report", "0759 & <3040>.kvp", "Point Summary Report & more", "Northing (Meters)",
                         "A\xE2\x88\x92" "1", "3891763.236", "Gr\xC3\xBC\xC3\x9F" "e <2>"};
  // Without --wrap=none pandoc may break a long line inside one of the expected strings, and the
  // search would miss it.
  const ToolRun read = RunTool({"pandoc", "-f", "html", "-t", "plain", "--wrap=none", target});
  ASSERT_EQ(read.exit_code, 0) << read.output;
  for (const char* cell : cells) EXPECT_NE(read.output.find(cell), std::string::npos) << cell << "\n" << read.output;
  // A second reading as markdown, because plain text output does not show where a picture comes
  // from.
  const ToolRun pictures = RunTool({"pandoc", "-f", "html", "-t", "markdown", "--wrap=none", target});
  EXPECT_NE(pictures.output.find("![Map View](data:image/x-ms-bmp;base64,"), std::string::npos) << pictures.output;

  // A word processor: LibreOffice imports the page as a text document and
  // writes it as .docx (one run: it is slow). Its own profile, so runs
  // beside it never share one.
  const std::string profile = "-env:UserInstallation=file://" + folder_.Path("lo-profile");
  const ToolRun convert = RunTool({"soffice", profile, "--headless", "--infilter=HTML (StarWriter)", "--convert-to",
                                   "docx:MS Word 2007 XML", "--outdir", folder_.Dir().string(), target});
  ASSERT_EQ(convert.exit_code, 0) << convert.output;
  // The converter names its output after the input, so KVR0001.htm becomes KVR0001.docx in the
  // output folder.
  const std::string docx = folder_.Path("KVR0001.docx");
  ASSERT_TRUE(std::filesystem::exists(docx)) << convert.output;
  // A .docx is a zip archive that keeps its pictures under word/media/, so listing the entries
  // shows whether the picture came through.
  const ToolRun media = RunTool({"/usr/bin/python3", "-m", "zipfile", "-l", docx});
  EXPECT_NE(media.output.find("word/media/"), std::string::npos) << media.output;
  const ToolRun plain = RunTool({"pandoc", "-f", "docx", "-t", "plain", "--wrap=none", docx});
  ASSERT_EQ(plain.exit_code, 0) << plain.output;
  for (const char* cell : cells) EXPECT_NE(plain.output.find(cell), std::string::npos) << cell << "\n" << plain.output;
}

TEST_F(ReportDocCompose, AMissingOrDamagedTemplateGivesBuiltInStylesAndALogLine) {
  // The length is given because the first byte is zero: without it the string would end there and
  // the file would be empty. Two control bytes and seven letters make 9.
  WriteBytes(folder_.Path("damaged.dot"), std::string("\x00\x01garbage", 9));
  const std::string templates[] = {folder_.Path("missing.dot"), folder_.Path("damaged.dot"), ""};
  int n = 0;
  for (const std::string& path : templates) {
    SCOPED_TRACE(path);
    ComPtr<ILogStream> log;
    ASSERT_EQ(KVCoCreateLog("Report", &log), S_OK);
    const std::string target = folder_.Path("doc" + std::to_string(n++) + ".htm");
    ReportDoc doc(target, path);
    doc.SetLog(log.Get());
    ASSERT_EQ(doc.Compose({}), S_OK);
    EXPECT_TRUE(doc.UsedBuiltInStyles());
    EXPECT_NE(ReadBytes(target).find("td.fail, .fail { color: #C00000;"), std::string::npos);
    TLogSection section;
    ASSERT_EQ(KVCoGetLogSection(log.Get(), &section), S_OK);
    // The log is new in each round, so exactly one line must come from this Compose.
    ASSERT_EQ(section.lines.size(), 1u);
    EXPECT_NE(section.lines[0].text.find("built-in styles"), std::string::npos);
  }
}

TEST_F(ReportDocCompose, TakesATemplatePathWithBackslashesAndLeavesAnExistingTargetAlone) {
  const std::string target = folder_.Path("taken.htm");
  WriteBytes(target, "old");
  std::string windows_style = ResourceFile("report.dot");
  // Only the last separator changes, so the path ends in a backslash and report.dot.
  windows_style.replace(windows_style.rfind('/'), 1, "\\");
  ReportDoc doc(target, windows_style);
  EXPECT_EQ(doc.Compose({}), HRESULT_FROM_WIN32(80));  // ERROR_FILE_EXISTS
  EXPECT_EQ(ReadBytes(target), "old");
  std::filesystem::remove(target);
  // The same object composes again after its failure, once the path is free.
  ASSERT_EQ(doc.Compose({}), S_OK);
  // This is what proves the backslash path was understood: a template that is not found also gives
  // S_OK, but with the built-in styles.
  EXPECT_FALSE(doc.UsedBuiltInStyles());
}

}  // namespace
