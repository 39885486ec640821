// The four table reports' style sheets, run by xsltproc on one data
// document that holds the awkward cases: a column chosen twice (cells are
// matched by position), an empty cell, the "&minus;" entity in the title
// and in cells, markup-like text, and a "fail" status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reports/engines/tests/table_run.h"

namespace {

const std::string kData = std::string(KV_SOURCE_DIR) + "/reports/engines/tests/data/";

TEST(TableReportSheets, EachSheetWritesTheTableAsAUtf16HtmlFragment) {
  ASSERT_EQ(std::system("command -v xsltproc >/dev/null"), 0) << "xsltproc (Debian package xsltproc) is missing";
  const std::string table =
      "<h2 class=\"item-title\" dir=\"auto\">Point Summary &lt;A\u2212B&gt;</h2>"
      "<table class=\"report-table\"><thead><tr><th dir=\"auto\">Name</th><th dir=\"auto\">Northing (Meters)</th>"
      "<th dir=\"auto\">Northing (Meters)</th></tr></thead><tbody>"
      "<tr><td dir=\"auto\" class=\"fail\">A\u22121\u22122 &lt;b&gt;</td><td dir=\"auto\">3891763.236</td>"
      "<td dir=\"auto\"></td></tr>"
      "<tr><td dir=\"auto\">\u2212\u2212</td><td dir=\"auto\">1</td><td dir=\"auto\">2</td></tr>"
      "</tbody></table></div>\n";
  const struct {
    const char* sheet;
    const char* item_class;
  } sheets[] = {{"PointSummary.xsl", "point-summary"},
                {"BaselineReport.xsl", "baseline-report"},
                {"StationObsReport.xsl", "station-obs-report"},
                {"LayoutReport.xsl", "cut-sheet"}};
  for (const auto& s : sheets) {
    const std::string bytes =
        table_test::XsltprocOutput(s.sheet, kData + "table_report_edge_cases.xml");
    ASSERT_GE(bytes.size(), 2u) << s.sheet;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << s.sheet << " writes UTF-16LE with its byte-order mark";
    const std::string text = table_test::Utf8FromUtf16Le(bytes);
    EXPECT_EQ(text, "<div class=\"report-item table-report " + std::string(s.item_class) + "\">" + table) << s.sheet;
  }
}

}  // namespace
