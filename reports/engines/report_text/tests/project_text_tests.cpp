// The project text item: placeholders are replaced in one pass with
// escaped values, so the data stays XML and a value holding a placeholder
// stays as typed; the HTML item is what xsltproc writes from the data, and
// the Word item is the report core's text item with the same values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "framework/module/com_object.h"
#include "platform/framework/stored_value.h"
#include "reports/engines/MemoReport/memo_engine.h"
#include "reports/engines/MemoReport/memo_text.h"
#include "reports/engines/report_text/tests/text_item_run.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace text_test;

// Fills four slots, found by index: 0 comes out as project_name, 4 as project_comment, 8 as datum
// and 9 as geoid. Slot 0 holds characters that XML must escape, and slot 4 holds the placeholders
// of slots 9 and 8, so a second replacement pass would show up in the data.
memo_text::PlaceholderTable Values() {
  memo_text::PlaceholderTable table = memo_text::EmptyPlaceholders();
  table[0].value = "A&B <site>.kvp";
  table[4].value = "check %GEOID% and %DATUM%";
  table[8].value = "WGS84";
  table[9].value = "EGM96";
  return table;
}

// The data text as a file, read back by xmllint.
bool DataIsXml(const std::string& text) {
  // mkstemp overwrites the X's in this array with the name it chose, so the array must be
  // writable. The descriptor is closed at once because only the name is used from here on.
  char path[] = "/tmp/kvmemo-data-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  // Declared UTF-16 as the session writes it; here the text goes as UTF-8
  // with the declaration changed to say so.
  std::string utf8 = text;
  // The text must contain "UTF-16": without it find gives npos and replace throws
  // std::out_of_range.
  utf8.replace(utf8.find("UTF-16"), 6, "UTF-8");
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before xmllint opens it.
  std::ofstream(path, std::ios::binary) << utf8;
  const bool ok = XmllintAccepts(path);
  unlink(path);
  return ok;
}

// Each case gives fragments that the data must or must not contain, and each result must also
// parse as XML. A null text stands for the default template. In the second case only the comment's
// element may appear: a geoid or datum element would mean that the inserted value had itself been
// searched for placeholders.
TEST(ProjectTextData, ReplacesPlaceholdersInOnePassWithEscapedValues) {
  ASSERT_TRUE(table_test::HaveProgram("xmllint")) << "xmllint (Debian package libxml2-utils) is a judge";
  const struct {
    const char* name;
    const char* title;
    const char* text;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } cases[] = {
      {"the default template", "Project", nullptr,
       {"Project name: \n</text>\n<project_name>A&amp;B &lt;site&gt;.kvp</project_name>",
        "<geoid>EGM96</geoid>", "\r\n</text><br />\n<text>\nProject folder: "},
       {}},
      {"a value holding placeholders stays as typed", "Project", "Note: %PROJECT COMMENT%\r\n",
       {"<project_comment>check %GEOID% and %DATUM%</project_comment>"},
       {"<geoid>", "<datum>"}},
      {"a placeholder twice, other percent text kept", "Project", "%DATUM% / %DATUM% at 50% and %OTHER%",
       {"<datum>WGS84</datum>\n<text>\n / \n</text>\n<datum>WGS84</datum>", "at 50% and %OTHER%"},
       {}},
      {"a template without placeholders", "T & <b>", "line one\r\nline <two> & three",
       {"<textheader>T &amp; &lt;b&gt;</textheader>", "line one\r\n</text><br />\n<text>\nline &lt;two&gt; &amp; three"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const YString text = c.text != nullptr ? YString(c.text) : memo_text::DefaultTemplate();
    const YString data = memo_text::DataText(c.title, text, Values());
    for (const auto& part : c.expected) EXPECT_NE(data.find(part), YString::npos) << part << "\n" << data;
    for (const auto& part : c.absent) EXPECT_EQ(data.find(part), YString::npos) << part << "\n" << data;
    EXPECT_TRUE(DataIsXml(data)) << data;
  }
}

// Takes the engine through QueryInterface, so the returned pointer holds the reference that keeps
// it alive. FinalConstruct is called by hand because new alone does not run it. The options are
// another interface of the same object, so the title and template set there belong to the engine
// returned.
ComPtr<IReportEngine> MakeEngine(const char* title, const YString& text) {
  auto* made = new CComObject<TMemoReportEngine>();
  EXPECT_EQ(made->FinalConstruct(), S_OK);
  ComPtr<IReportEngine> engine;
  EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  auto options = engine.As<IPropertyObject>();
  EXPECT_EQ(options->set_Value(kMemoPropName, TStoredBinValue::Text(title), 0, 0, nullptr), S_OK);
  EXPECT_EQ(options->set_Value(kMemoPropTemplate, TStoredBinValue::Text(text), 0, 0, nullptr), S_OK);
  return engine;
}

// Runs the session, then gives its data file and the style sheet to xsltproc and compares the
// bytes. Equal bytes alone would not notice a mistake already present in the data, so the escaped
// title and comment are also looked for literally, with %GEOID% still unreplaced inside the
// comment.
TEST(ProjectTextItem, HtmlItemIsWhatXsltprocMakesOfTheJobsData) {
  ASSERT_TRUE(table_test::HaveProgram("xsltproc")) << "xsltproc (Debian package xsltproc) is a judge";
  table_test::ReportScratch scratch;
  table_test::SampleJob job;
  ASSERT_TRUE(job.Imported());
  // A comment that holds markup and a placeholder.
  ASSERT_EQ(job.Job()->set_Value(16, TStoredBinValue::Text("<b>&%GEOID%"), 0, 0, nullptr), S_OK);
  ComPtr<IReportEngine> engine = MakeEngine("Survey & <job>", memo_text::DefaultTemplate());
  const TextItemRun run = RunTextItem<TMemoReportEngineSession>(engine.Get(), job.Environment(), kReportFormatHtml);
  ASSERT_EQ(run.ended, S_OK);
  EXPECT_TRUE(XmllintAccepts(run.data_file)) << run.data;
  EXPECT_EQ(run.item_bytes, Xsltproc(std::string(KV_SOURCE_DIR) + "/reports/resources/MemoReport.xsl", run.data_file));
  EXPECT_NE(run.item.find("Survey &amp; &lt;job&gt;"), std::string::npos) << run.item;
  EXPECT_NE(run.item.find("<bdi class=\"project_comment\">&lt;b&gt;&amp;%GEOID%</bdi>"), std::string::npos)
      << run.item;
  EXPECT_NE(run.item.find("Angular unit: <bdi class=\"angular_unit\">"), std::string::npos) << run.item;
}

// The expected file is made here by calling mkText with the same raw title, template and job
// values, and the item must equal it byte for byte. The title and comment are passed unescaped, so
// the escaped forms checked at the end show that escaping happens on the way to the file, and only
// once.
TEST(ProjectTextItem, WordItemIsTheReportCoresTextItemWithTheSameValues) {
  table_test::ReportScratch scratch;
  table_test::SampleJob job;
  ASSERT_TRUE(job.Imported());
  ASSERT_EQ(job.Job()->set_Value(16, TStoredBinValue::Text("<b>&%GEOID%"), 0, 0, nullptr), S_OK);
  const YString text = "Comment: %PROJECT COMMENT%\r\nGeoid: %GEOID%\r\n";
  ComPtr<IReportEngine> engine = MakeEngine("Survey & <job>", text);
  const TextItemRun run = RunTextItem<TMemoReportEngineSession>(engine.Get(), job.Environment(), kReportFormatWord);
  ASSERT_EQ(run.ended, S_OK);
  // No data file for the Word form: the item is mkText's file.
  EXPECT_TRUE(run.data.empty());
  // Read from the same job and environment as the run, after property 16 was set, so both sides
  // see the changed comment.
  const memo_text::PlaceholderTable values = memo_text::ProjectPlaceholders(job.Job(), job.Environment());
  char path[] = "/tmp/kvmemo-word-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  ReportDoc expected(path, YString());
  ASSERT_EQ(expected.mkText("Survey & <job>", text, memo_text::kPlaceholderCount, values.data()), S_OK);
  EXPECT_EQ(run.item_bytes, FileBytes(path));
  unlink(path);
  EXPECT_NE(run.item.find("&lt;b&gt;&amp;%GEOID%"), std::string::npos) << run.item;
  EXPECT_NE(run.item.find("Survey &amp; &lt;job&gt;"), std::string::npos) << run.item;
}

}  // namespace
