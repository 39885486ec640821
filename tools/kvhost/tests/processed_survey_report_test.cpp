// A new user's first survey report, as kvhost runs it: the sample RINEX
// pair imported into a new job, processed with the processing command,
// and the user report "Survey report" holding the GPS Obs Report run on
// the processed job. The report's default selection lists processed
// vectors that are enabled, so the vector 0759-3040 must be a row of it,
// with the north, east and up components of the vector the run wrote,
// turned into the base's local frame by the judge below.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/kvhost/tests/kvhost_process.h"

namespace {

using kvhost_test::Has;
using kvhost_test::Outcome;
using kvhost_test::Scratch;

const std::string kGnss = std::string(KV_TEST_DATA_DIR) + "/../samples/gnss/";

// reports.yff in the key file's text form: "Survey report" (HTML, command
// 5201) with one item of the baseline report engine, its options left at
// their defaults.
const char kReportsFile[] =
    "kvkeys 1\n"
    "K\tKorvel Tools Reports\n"
    "K\tKorvel Tools Reports\tSurvey report\n"
    "V\tOutput Format\tB\t010000000400000000000000\n"
    "V\tCommand ID\tB\t010000000400000051140000\n"
    "K\tKorvel Tools Reports\tSurvey report\t0\n"
    "V\tCLSID\tS\t{7DF4E496-31D9-4BB5-9C0C-9B99207D6ED9}\n"
    "V\tName\tS\tGPS Obs Report\n";

// The numbers after a label in a line of `project dump` ("dX -2022.7712 m").
std::optional<double> NumberAfter(const std::string& line, const std::string& label) {
  const std::regex pattern("(^|[\\t ])" + label + " (-?[0-9.]+)");
  std::smatch m;
  if (!std::regex_search(line, m, pattern)) return std::nullopt;
  return std::stod(m[2]);
}

std::string LineStarting(const std::string& text, const std::string& start, const std::string& with) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(start, 0) == 0 && line.find(with) != std::string::npos) return line;
  return {};
}

// The cells of the table row whose first cell is `name`, their text only.
std::vector<std::string> RowCells(const std::string& html, const std::string& name) {
  const std::regex row("<tr[^>]*>([\\s\\S]*?)</tr>"), cell("<td[^>]*>([\\s\\S]*?)</td>"), tag("<[^>]*>");
  for (auto r = std::sregex_iterator(html.begin(), html.end(), row); r != std::sregex_iterator(); ++r) {
    const std::string inner = (*r)[1];
    std::vector<std::string> cells;
    for (auto c = std::sregex_iterator(inner.begin(), inner.end(), cell); c != std::sregex_iterator(); ++c) {
      std::string text = std::regex_replace((*c)[1].str(), tag, "");
      text = std::regex_replace(text, std::regex("&minus;"), "\u2212");
      text = std::regex_replace(text, std::regex("^\\s+|\\s+$"), "");
      cells.push_back(text);
    }
    if (!cells.empty() && cells[0] == name) return cells;
  }
  return {};
}

// Geodetic latitude and longitude (radians) of a WGS84 Cartesian position,
// by fixed-point iteration on the latitude.
std::array<double, 2> LatLon(const std::array<double, 3>& xyz) {
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double p = std::hypot(xyz[0], xyz[1]);
  double lat = std::atan2(xyz[2], p * (1 - e2));
  for (int i = 0; i < 10; ++i) {
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    const double h = p / std::cos(lat) - n;
    lat = std::atan2(xyz[2], p * (1 - e2 * n / (n + h)));
  }
  return {lat, std::atan2(xyz[1], xyz[0])};
}

// Smaller than the report's table data: the first file it cuts is that one.
bool WithASmallFileSizeLimit() {
  const rlimit limit{256, 256};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

TEST(KvhostProcessedSurveyReport, TheProcessedVectorIsARowOfTheGpsObsReport) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  for (const char* module : {"processing", "Report", "BaselineReport"}) ASSERT_TRUE(scratch.Register(module)) << module;
  Outcome o = scratch.Run("--quiet import --filter Korvel.RinexImport.1 " + kGnss + "07590920.05o " + kGnss +
                          "30400920.05o --save pair.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  o = scratch.Run("--quiet run --command Korvel.Processing.1 --job pair.kvp --save processed.kvp");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  // The log's section is the command's menu text as a person reads it.
  EXPECT_TRUE(Has("\n" + o.out, "\n# Omnisat PostProcessing (")) << o.out;
  EXPECT_TRUE(Has(o.out, "\n3 done\tProcessed 1 vectors from 1\n")) << o.out;
  std::filesystem::create_directories(scratch.Path("korvel"));
  scratch.WriteFile("korvel/reports.yff", kReportsFile);
  // The report resources (the table transform among them) come from the
  // application folder the build lays out beside kvhost: no KV_APP_DIR.
  o = scratch.Run("--quiet report --job processed.kvp --report 'Survey report' --out survey.html");
  ASSERT_EQ(o.exit_code, 0) << o.err << o.out;
  const std::string html = kvhost_test::ReadWholeFile(scratch.Path("survey.html"));
  // A file-size limit that cuts the table's data file short fails the
  // report in the system's words, and leaves no report.
  o = scratch.RunWith({{}, &WithASmallFileSizeLimit},
                      "--quiet report --job processed.kvp --report 'Survey report' --out limited.html");
  EXPECT_EQ(o.exit_code, 2) << o.err << o.out;
  EXPECT_TRUE(Has(o.err, "kvhost: Survey report: the report failed: File too large")) << o.err;
  EXPECT_FALSE(Has(o.err, "Unspecified") || Has(o.out, "Unspecified")) << o.err << o.out;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("limited.html")));

  // What the run wrote: the vector and the base point's position.
  const Outcome dump = scratch.Run("--quiet project dump processed.kvp");
  ASSERT_EQ(dump.exit_code, 0) << dump.err;
  const std::string vector = LineStarting(dump.out, "StaticVector\t", "\tfrom 0759\tto 3040");
  ASSERT_FALSE(vector.empty()) << dump.out;
  std::array<double, 3> d{};
  for (int k = 0; k < 3; ++k) {
    const auto value = NumberAfter(vector, std::string("d") + "XYZ"[k]);
    ASSERT_TRUE(value) << "the run solved the vector: " << vector;
    d[k] = *value;
  }
  const std::string base = LineStarting(dump.out, "Point\t0759\t", "");
  std::array<double, 2> lat_lon{};
  if (const auto lat = NumberAfter(base, "lat"), lon = NumberAfter(base, "lon"); lat && lon && Has(base, " rad")) {
    lat_lon = {*lat, *lon};
  } else {
    const auto x = NumberAfter(base, "X"), y = NumberAfter(base, "Y"), z = NumberAfter(base, "Z");
    ASSERT_TRUE(x && y && z) << base;
    lat_lon = LatLon({*x, *y, *z});
  }
  const double sf = std::sin(lat_lon[0]), cf = std::cos(lat_lon[0]);
  const double sl = std::sin(lat_lon[1]), cl = std::cos(lat_lon[1]);
  const double north = -sf * cl * d[0] - sf * sl * d[1] + cf * d[2];
  const double east = -sl * d[0] + cl * d[1];
  const double up = cf * cl * d[0] + cf * sl * d[1] + sf * d[2];

  // The default columns: name, dN, dE, dU, horizontal and vertical precision.
  const std::vector<std::string> row = RowCells(html, "0759\u22123040");
  ASSERT_EQ(row.size(), 6u) << "the processed vector is a row of the report\n" << html;
  const double expected[] = {north, east, up};
  const char* what[] = {"dN", "dE", "dU"};
  for (int k = 0; k < 3; ++k) {
    ASSERT_FALSE(row[1 + k].empty()) << what[k];
    // The report's three decimals, the dump's four and the position the
    // rotation is taken at.
    EXPECT_NEAR(std::stod(row[1 + k]), expected[k], 1e-3) << what[k] << ": " << row[1 + k];
  }
  for (int k = 4; k < 6; ++k) EXPECT_FALSE(row[k].empty()) << "the vector's precisions";
}

// The text with its header's APPROX POSITION XYZ at zero, as convbin
// writes it by default.
std::string WithoutHeaderPosition(const std::string& text) {
  const size_t label = text.find("APPROX POSITION XYZ");
  if (label == std::string::npos) return text;
  const size_t start = text.rfind('\n', label) + 1;
  std::string changed = text;
  changed.replace(start, 60, "        0.0000        0.0000        0.0000                  ");
  return changed;
}

// The same steps on two folders at once: one command line per folder,
// with WHERE standing for the folder; each must exit with 0.
void RunSideBySide(const Scratch& scratch, const std::string& args, const std::vector<std::string>& folders) {
  std::vector<std::unique_ptr<kvhost_test::Child>> children;
  for (const std::string& folder : folders)
    children.push_back(scratch.Start("--quiet " + std::regex_replace(args, std::regex("WHERE"), folder)));
  for (size_t i = 0; i < children.size(); ++i) {
    ASSERT_TRUE(children[i]) << folders[i];
    const Outcome o = children[i]->Finish();
    ASSERT_EQ(o.exit_code, 0) << folders[i] << ": " << args << "\n" << o.err << o.out;
    EXPECT_EQ(o.err, "") << folders[i] << ": " << args;
  }
}

// RINEX files whose headers give no position: each point takes the single
// point solution of its own epochs at the import (the log says so), and
// the processed vector's row of the report holds the same dN, dE and dU
// as the run on the same files with their header positions, within a
// millimetre (the base moves only by the single-point error, about a
// metre, which turns a 3 km vector by less than a millimetre).
TEST(KvhostProcessedSurveyReport, FilesWithoutAHeaderPositionGiveTheSameRowAsFilesWithOne) {
  Scratch scratch;
  ASSERT_TRUE(scratch.RegisterJobModules());
  for (const char* module : {"processing", "Report", "BaselineReport"}) ASSERT_TRUE(scratch.Register(module)) << module;
  std::filesystem::create_directories(scratch.Path("korvel"));
  scratch.WriteFile("korvel/reports.yff", kReportsFile);
  for (const char* folder : {"header", "zero"}) {
    std::filesystem::create_directory(scratch.Path(folder));
    for (const char* station : {"07590920", "30400920"}) {
      const std::string observation = kvhost_test::ReadWholeFile(kGnss + station + ".05o");
      scratch.WriteFile(std::string(folder) + "/" + station + ".05o",
                        folder == std::string("zero") ? WithoutHeaderPosition(observation) : observation);
      std::filesystem::copy_file(kGnss + station + ".05n", scratch.Path(std::string(folder) + "/" + station + ".05n"));
    }
  }
  const std::vector<std::string> folders = {"header", "zero"};
  RunSideBySide(scratch, "import --filter Korvel.RinexImport.1 WHERE/07590920.05o WHERE/30400920.05o --save WHERE/pair.kvp",
                folders);
  const std::string dump = scratch.Run("--quiet project dump zero/pair.kvp").out;
  for (const char* point : {"Point\t0759\tWGS84 ", "Point\t3040\tWGS84 "})
    EXPECT_TRUE(Has(dump, point)) << "the point has the position of its epochs\n" << dump;
  RunSideBySide(scratch, "run --command Korvel.Processing.1 --job WHERE/pair.kvp --save WHERE/processed.kvp", folders);
  RunSideBySide(scratch, "report --job WHERE/processed.kvp --report 'Survey report' --out WHERE/survey.html", folders);

  const std::vector<std::string> with_header =
      RowCells(kvhost_test::ReadWholeFile(scratch.Path("header/survey.html")), "0759\u22123040");
  const std::vector<std::string> without =
      RowCells(kvhost_test::ReadWholeFile(scratch.Path("zero/survey.html")), "0759\u22123040");
  ASSERT_EQ(with_header.size(), 6u);
  ASSERT_EQ(without.size(), 6u) << "the processed vector is a row of the report";
  const char* what[] = {"dN", "dE", "dU"};
  for (int k = 0; k < 3; ++k) {
    ASSERT_FALSE(without[1 + k].empty()) << what[k];
    EXPECT_NEAR(std::stod(without[1 + k]), std::stod(with_header[1 + k]), 1e-3)
        << what[k] << ": " << without[1 + k] << " beside " << with_header[1 + k];
  }
}

}  // namespace
