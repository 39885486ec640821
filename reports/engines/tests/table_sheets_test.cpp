// The four table reports' style sheets, run by xsltproc on one data
// document that holds the awkward cases: a column chosen twice (cells are
// matched by position), an empty cell, the "&minus;" entity in the title
// and in cells, markup-like text, and a "fail" status.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

const std::string kResources = std::string(KV_SOURCE_DIR) + "/reports/resources/";
const std::string kData = std::string(KV_SOURCE_DIR) + "/reports/engines/tests/data/";

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// UTF-16LE (after its byte-order mark) as UTF-8; the sheets' output stays
// in the basic plane.
std::string Utf8FromUtf16Le(const std::string& bytes) {
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const unsigned c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | c >> 6);
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | c >> 12);
      text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

TEST(TableReportSheets, EachSheetWritesTheTableAsAUtf16HtmlFragment) {
  ASSERT_EQ(std::system("command -v xsltproc >/dev/null"), 0) << "xsltproc (Debian package xsltproc) is missing";
  const std::string table =
      "<h2 class=\"item-title\">Point Summary &lt;A\u2212B&gt;</h2>"
      "<table class=\"report-table\"><thead><tr><th>Name</th><th>Northing (Meters)</th><th>Northing (Meters)</th>"
      "</tr></thead><tbody>"
      "<tr><td class=\"fail\">A\u22121\u22122 &lt;b&gt;</td><td>3891763.236</td><td></td></tr>"
      "<tr><td>\u2212\u2212</td><td>1</td><td>2</td></tr>"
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
        Output("xsltproc " + kResources + s.sheet + " " + kData + "table_report_edge_cases.xml");
    ASSERT_GE(bytes.size(), 2u) << s.sheet;
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << s.sheet << " writes UTF-16LE with its byte-order mark";
    const std::string text = Utf8FromUtf16Le(bytes);
    EXPECT_EQ(text, "<div class=\"report-item table-report " + std::string(s.item_class) + "\">" + table) << s.sheet;
  }
}

}  // namespace
