// Item files made by our transformation are the bytes xsltproc writes for
// the same sheet and data, and a sheet reaches neither the network nor any
// file but the output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/reportcore/tests/report_test_support.h"
#include "platform/reportcore/xml_trans.h"

namespace {

using namespace kv::report::testing;

// The sheet and data are paths of files; the name only labels a failing case.
struct Transformation {
  const char* name;
  std::string sheet;
  std::string data;
};

// Ours and xsltproc's output of one transformation, side by side.
void ExpectSameBytesAsXsltproc(const TempFolder& folder, const std::string& sheet, const std::string& data,
                               const std::string& ours, const std::string& theirs) {
  // The order of arguments differs: xmlTrans takes the data before the sheet, xsltproc the sheet
  // before the data.
  ASSERT_EQ(xmlTrans(data, sheet, ours, false), S_OK) << sheet;
  const ToolRun run = RunTool({"xsltproc", "-o", theirs, sheet, data}, folder.Dir().string());
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::string expected = ReadBytes(theirs);
  // ReadBytes gives an empty string for a file it cannot open, so without this check two absent
  // outputs would count as equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadBytes(ours), expected) << sheet << " on " << data;
}

TEST(XmlTrans, WritesTheBytesXsltprocWrites) {
  REQUIRE_TOOL("xsltproc", "xsltproc");
  const TempFolder folder;
  // The order matters: both cases write to ours.out, and the stage after the loop uses what the
  // last one left there, the sheet made from the description.
  const Transformation cases[] = {
      {"UTF-16 HTML table, minus signs", TestData("table_report.xsl"), TestData("table_report.xml")},
      {"a sheet made from a UTF-16 description", TestData("description.xsl"), TestData("description.xml")},
  };
  for (const Transformation& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameBytesAsXsltproc(folder, c.sheet, c.data, folder.Path("ours.out"), folder.Path("theirs.out"));
  }
  // The second stage: each made sheet on the UTF-16 data.
  ExpectSameBytesAsXsltproc(folder, folder.Path("ours.out"), TestData("description_data.xml"),
                            folder.Path("item-ours.htm"), folder.Path("item-theirs.htm"));
  const std::string item = ReadBytes(folder.Path("item-ours.htm"));
  ASSERT_GE(item.size(), 2u);
  EXPECT_EQ(item.substr(0, 2), "\xFF\xFE") << "item files are UTF-16LE with a byte-order mark";
}

// Needs no outside program. The fragments are converted with Utf16Le because the item file is
// searched as raw UTF-16LE bytes, where a UTF-8 fragment would not be found.
TEST(XmlTrans, TheItemShowsMinusSignsAndEscapedTexts) {
  const TempFolder folder;
  ASSERT_EQ(xmlTrans(TestData("table_report.xml"), TestData("table_report.xsl"), folder.Path("item.htm"), false), S_OK);
  const std::string item = ReadBytes(folder.Path("item.htm"));
  EXPECT_NE(item.find(Utf16Le("<td class=\"fail\">A\u22121</td>")), std::string::npos);
  EXPECT_NE(item.find(Utf16Le("\u22120.5 \u2212\u2212")), std::string::npos);
  EXPECT_NE(item.find(Utf16Le("Gr\u00fc\u00dfe &lt;2&gt;")), std::string::npos);
}

// Item sessions transform on their own workers, at the same time.
TEST(XmlTrans, WorkersTransformSideBySide) {
  const TempFolder folder;
  // This run gives the bytes the workers are compared with. It also completes the once-per-process
  // set-up inside xmlTrans before the threads start.
  ASSERT_EQ(xmlTrans(TestData("table_report.xml"), TestData("table_report.xsl"), folder.Path("one.htm"), false), S_OK);
  std::vector<std::thread> workers;
  // The vector has its full size from the start and each worker writes only its own element, so no
  // lock is needed. E_FAIL stays in place for a worker that never stored a result.
  std::vector<HRESULT> results(4, E_FAIL);
  for (size_t i = 0; i < results.size(); ++i)
    workers.emplace_back([&, i] {
      results[i] = xmlTrans(TestData("table_report.xml"), TestData("table_report.xsl"),
                            folder.Path("worker" + std::to_string(i) + ".htm"), false);
    });
  // Results and files are read only after all workers have been joined.
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], S_OK);
    EXPECT_EQ(ReadBytes(folder.Path("worker" + std::to_string(i) + ".htm")), ReadBytes(folder.Path("one.htm")));
  }
}

TEST(XmlTrans, FailsOnWhatCannotBeReadOrWritten) {
  const TempFolder folder;
  // The inner element is never closed, so parsing fails. The file serves first as the data and
  // then as the sheet.
  WriteBytes(folder.Path("broken.xml"), "<report><unclosed></report>");
  const std::string sheet = TestData("table_report.xsl");
  const std::string data = TestData("table_report.xml");
  EXPECT_TRUE(FAILED(xmlTrans(folder.Path("broken.xml"), sheet, folder.Path("a.htm"), false)));
  EXPECT_TRUE(FAILED(xmlTrans(data, folder.Path("broken.xml"), folder.Path("b.htm"), false)));
  EXPECT_TRUE(FAILED(xmlTrans(data, data, folder.Path("c.htm"), false))) << "a document that is no sheet";
  EXPECT_TRUE(FAILED(xmlTrans(folder.Path("missing.xml"), sheet, folder.Path("d.htm"), false)));
  EXPECT_TRUE(FAILED(xmlTrans(data, sheet, folder.Path("no/such/folder/e.htm"), false)));
  EXPECT_EQ(xmlTrans("", sheet, folder.Path("f.htm"), false), E_INVALIDARG);
  // No failed call may leave an output file behind. e.htm is not in the list, as the folder it
  // would go into does not exist.
  for (const char* name : {"a.htm", "b.htm", "c.htm", "d.htm", "f.htm"})
    EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
}

TEST(XmlTrans, ASheetWritesNoFileButItsOutput) {
  const TempFolder folder;
  const std::filesystem::path before = std::filesystem::current_path();
  // A relative file name in the sheet could be taken from the current folder or from the sheet's
  // own, so both are checked below. The current folder belongs to the whole process and is
  // restored before the checks, and before folder is removed.
  std::filesystem::current_path(folder.Dir());
  const HRESULT hr = xmlTrans(TestData("table_report.xml"), TestData("writes_a_file.xsl"), folder.Path("out.htm"), false);
  std::filesystem::current_path(before);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("side_file.txt")));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(TestData("side_file.txt"))));
}

// Unrestricted, this sheet succeeds with a count of 0 (xsltproc does so);
// the refusal is what fails it here.
TEST(XmlTrans, ASheetReachesNoNetwork) {
  const TempFolder folder;
  EXPECT_TRUE(FAILED(xmlTrans(TestData("table_report.xml"), TestData("reads_the_network.xsl"), folder.Path("out.htm"), false)));
}

}  // namespace
