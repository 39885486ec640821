// The point summary on the imported sample job (grid UTM 54N), its numbers
// parsed back from the item's text: grid coordinates of kind 1 against
// PROJ's cs2cs (1 mm), geodetic ones of kind 4 against the sample's own
// latitude, longitude and height, and the ground height under property 5's
// heading.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "framework/module/com_object.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/PointSummary/point_summary_engine.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace table_test;

// "35°09'39.15014"N" or a signed form: degrees (sign by a leading "-" or
// a trailing S/W); a plain number as it stands.
double Degrees(const std::string& text) {
  std::smatch m;
  static const std::regex dms(R"((-?)(\d+)\D+(\d+)\D+([\d.]+)\D*([NSEW]?))");
  if (std::regex_search(text, m, dms) && text.find_first_not_of("-0123456789.") != std::string::npos) {
    double v = std::stod(m[2]) + std::stod(m[3]) / 60 + std::stod(m[4]) / 3600;
    if (m[1] == "-" || m[5] == "S" || m[5] == "W") v = -v;
    return v;
  }
  return std::stod(text);
}

struct PointSummarySample : ::testing::Test {
  PointSummarySample() {
    auto* made = new CComObject<TPointSummaryEngine>();
    EXPECT_EQ(made->FinalConstruct(), S_OK);
    EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  }
  ItemTable Run() {
    run = RunTableItem(engine.Get(), job.Environment());
    EXPECT_EQ(run.ended, S_OK);
    return ParseItemTable(run.item);
  }
  const Cell& CellOf(const ItemTable& table, const std::string& point, size_t column) {
    for (const auto& row : table.rows)
      if (!row.empty() && row[0].text == point && column < row.size()) return row[column];
    static const Cell none;
    ADD_FAILURE() << "no row for " << point << "\n" << run.item;
    return none;
  }
  ReportScratch scratch;
  SampleJob job;
  ComPtr<IReportEngine> engine;
  ItemRun run;
};

TEST_F(PointSummarySample, GridCoordinatesOfKindOneAgreeWithCs2cs) {
  ASSERT_TRUE(HaveProgram("cs2cs")) << "PROJ's cs2cs (Debian package proj-bin) judges the grid";
  ASSERT_TRUE(job.Imported());
  job.SetCoordinateKind(1);
  const ItemTable table = Run();
  ASSERT_GE(table.headings.size(), 4u) << run.item;
  for (const auto& point : SampleElements("Point")) {
    if (!point.count("Lat")) continue;
    SCOPED_TRACE(point.at("Name"));
    const auto oracle =
        JudgeNumbers("echo '" + point.at("Lat") + " " + point.at("Lon") + "' | cs2cs -f %.6f EPSG:4326 EPSG:32654");
    ASSERT_GE(oracle.size(), 2u);
    ASSERT_FALSE(CellOf(table, point.at("Name"), 1).text.empty()) << run.item;
    EXPECT_NEAR(std::stod(CellOf(table, point.at("Name"), 1).text), oracle[1], 1e-3) << "Coordinate1: northing";
    EXPECT_NEAR(std::stod(CellOf(table, point.at("Name"), 2).text), oracle[0], 1e-3) << "Coordinate2: easting";
    EXPECT_EQ(CellOf(table, point.at("Name"), 3).text, "") << "Coordinate3 is the ground height: none without "
                                                              "grid to ground";
  }
}

TEST_F(PointSummarySample, GeodeticCoordinatesOfKindFourAreTheSamplesOwn) {
  ASSERT_TRUE(job.Imported());
  job.SetCoordinateKind(4);
  const ItemTable table = Run();
  for (const auto& point : SampleElements("Point")) {
    if (!point.count("Lat")) continue;
    SCOPED_TRACE(point.at("Name"));
    EXPECT_NEAR(Degrees(CellOf(table, point.at("Name"), 1).text), std::stod(point.at("Lat")), 1e-8) << run.item;
    EXPECT_NEAR(Degrees(CellOf(table, point.at("Name"), 2).text), std::stod(point.at("Lon")), 1e-8);
    EXPECT_NEAR(std::stod(CellOf(table, point.at("Name"), 3).text), std::stod(point.at("EllHt")), 1e-3);
  }
}

// The coordinate headings follow the job's coordinate kind and name the
// property alone: no column of the point summary appends a unit. (The
// module's own heading of kind 16 is asked of the built module, which
// carries its texts: table_modules_test.)
TEST_F(PointSummarySample, NoCoordinateHeadingCarriesAUnit) {
  ASSERT_TRUE(job.Imported());
  for (uint32_t kind : {1u, 2u, 4u, 8u, 16u}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    job.SetCoordinateKind(kind);
    const ItemTable table = Run();
    ASSERT_GE(table.headings.size(), 4u) << run.item;
    for (size_t column = 1; column <= 3; ++column) {
      EXPECT_FALSE(table.headings[column].empty()) << column;
      if (kind == 16 && column == 3) continue;  // its own name has brackets
      EXPECT_EQ(table.headings[column].find(" ("), std::string::npos) << table.headings[column];
    }
  }
}

}  // namespace
