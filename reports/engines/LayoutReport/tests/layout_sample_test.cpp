// The cut sheet on the imported sample job with a staked point added near
// 3040 (placed by GeographicLib's direct problem, 0.07 m higher): the
// geodetic case's dN, dE, Offset and Offset Direction against CartConvert
// -l at the design point with heights 0; the grid case (UTM 54N) against
// cs2cs differences; dHt, Cut(Fill), Cut and Fill with their fail status.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>

#include "framework/module/com_object.h"
#include "platform/geo/geo_coord_point.h"
#include "platform/geo/geo_interfaces.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/LayoutReport/layout_engine.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace table_test;
constexpr double kDegree = M_PI / 180.0;

// The precision counts significant digits, not decimals. For a longitude near 139 degrees, 15
// digits leave 12 decimals, about 1e-7 m on the ground.
std::string Fixed(double v) {
  std::ostringstream out;
  out.precision(15);
  out << v;
  return out.str();
}

// Each test first checks that the job was imported, then calls Stake to add the record, Kind to
// choose the coordinates and Row to run the engine. Row expects exactly one table row, so a test
// stakes one point only.
struct LayoutSample : ::testing::Test {
  LayoutSample() {
    // The object is made with plain `new`, so FinalConstruct has to be called by hand. `engine`
    // then holds the reference that QueryInterface hands out.
    auto* made = new CComObject<TLayoutReportEngine>();
    EXPECT_EQ(made->FinalConstruct(), S_OK);
    EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
    auto options = engine.As<IPropertyObject>();
    // The order here fixes the cell indexes the tests use. Two point names come first, so 2008
    // (dN) lands in row[2], 2006 (Offset) in row[4] and 2013 (Fill) in row[9]. The closing 0 adds
    // no cell: eight columns and two names make the ten cells Row expects.
    const uint16_t columns[] = {2008, 2009, 2006, 2010, 2007, 2011, 2012, 2013, 0};
    for (int32_t i = 0; i < 9; ++i)
      options->set_Value(10, TStoredBinValue::Of(kBinUnsigned, columns[i]), i, 0, nullptr);
    for (const auto& p : SampleElements("Point"))
      if (p.at("Name") == "3040") design = p;
  }
  // A staked point `distance` metres from 3040 at `azimuth`, `rise` higher,
  // recorded against 3040.
  void Stake(double azimuth, double distance, double rise) {
    // The judge works from the imported text of the latitude and longitude, so the design position
    // is not rounded again. The result is kept in degrees for the later CartConvert and cs2cs
    // calls.
    const auto at = JudgeNumbers("echo '" + design.at("Lat") + " " + design.at("Lon") + " " + Fixed(azimuth) + " " +
                                 Fixed(distance) + "' | GeodSolve -p 12");
    ASSERT_GE(at.size(), 2u);
    staked_lat = at[0];
    staked_lon = at[1];
    ComPtr<IPropertyObject> point = job.New(CLSID_HostPoint);
    point->set_Value(1, TStoredBinValue::Text("S3040"), 0, 0, nullptr);
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
    datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84);
    // GeoCoordPoint takes radians, hence the conversion. The rise is added to the design point's
    // ellipsoidal height, so dHt should come out as `rise`.
    const GeoCoordPoint position(wgs84.As<IGeoCoordSystem>().Get(), staked_lat * kDegree, staked_lon * kDegree,
                                 std::stod(design.at("EllHt")) + rise, geo::kGeodeticComplete);
    ASSERT_EQ(point.As<IGeoCoordPoint>()->WriteCoordPoint(position), S_OK);
    ComPtr<IPropertyObject> record = job.New(CLSID_HostStakedRecord);
    // Property 3 holds the design point and 4 the staked one. Swapping them would reverse the sign
    // of the differences.
    ASSERT_EQ(record->set_Object(3, job.PointNamed("3040"), 0, nullptr, -1), S_OK);
    ASSERT_EQ(record->set_Object(4, point.Get(), 0, nullptr, -1), S_OK);
  }
  // The kind is set both in the job's property 39 and through the sample job's own setter. The
  // tests pass 4 for geodetic and 1 for grid coordinates.
  void Kind(uint32_t kind) {
    job.Job()->set_Value(39, TStoredBinValue::Of(kBinUnsigned, kind), 0, 0, nullptr);
    job.SetCoordinateKind(kind);
  }
  std::vector<Cell> Row() {
    run = RunTableItem(engine.Get(), job.Environment());
    EXPECT_EQ(run.ended, S_OK);
    const ItemTable table = ParseItemTable(run.item);
    // An unexpected table fails the test and prints the item. Ten empty cells are still returned,
    // so that callers can index up to row[9] without running past the end.
    if (table.rows.size() != 1 || table.rows[0].size() != 10) {
      ADD_FAILURE() << run.item;
      return std::vector<Cell>(10);
    }
    return table.rows[0];
  }
  ReportScratch scratch;
  SampleJob job;
  SampleAttributes design;
  double staked_lat = 0, staked_lon = 0;
  ComPtr<IReportEngine> engine;
  ItemRun run;
};

// An angle as the job shows it, d°mm'ss.s", in degrees.
double Degrees(const std::string& text) {
  std::smatch m;
  static const std::regex dms(R"((-?)(\d+)\D+(\d+)\D+([\d.]+))");
  // Text without three groups of digits is read as a plain number. Empty text gives NaN, which
  // fails the EXPECT_NEAR comparison instead of passing as 0.
  if (!std::regex_search(text, m, dms)) return text.empty() ? NAN : std::stod(text);
  // The sign is applied after the parts are summed: -120°30'36.0" is 120 + 0.5 + 0.01, then
  // negated to -120.51. Adding the minutes to -120 would give -119.49.
  const double v = std::stod(m[2]) + std::stod(m[3]) / 60 + std::stod(m[4]) / 3600;
  return m[1] == "-" ? -v : v;
}

// An empty cell becomes NaN and not 0, so a missing value cannot pass where 0 is expected, as in
// the Cut column.
double Number(const Cell& cell) { return cell.text.empty() ? NAN : std::stod(cell.text); }

// The limit of 6e-4 leaves room for cell text rounded to three decimals, which can be off by
// 0.0005.
TEST_F(LayoutSample, GeodeticDifferencesAgreeWithCartConvertAtTheDesignPoint) {
  ASSERT_TRUE(HaveProgram("CartConvert") && HaveProgram("GeodSolve"))
      << "the judges CartConvert and GeodSolve (Debian package geographiclib-tools) are missing";
  ASSERT_TRUE(job.Imported());
  Stake(30, 1.5, 0.07);
  Kind(4);
  const auto local = JudgeNumbers("echo '" + Fixed(staked_lat) + " " + Fixed(staked_lon) + " 0' | CartConvert -l " +
                                  design.at("Lat") + " " + design.at("Lon") + " 0 -p 9");
  ASSERT_GE(local.size(), 2u);
  const double east = local[0], north = local[1];
  const auto row = Row();
  EXPECT_EQ(row[0].text, "3040");
  EXPECT_EQ(row[1].text, "S3040");
  EXPECT_NEAR(Number(row[2]), north, 6e-4) << "dN " << row[2].text;
  EXPECT_NEAR(Number(row[3]), east, 6e-4) << "dE " << row[3].text;
  EXPECT_NEAR(Number(row[4]), std::hypot(east, north), 6e-4) << "Offset " << row[4].text;
  EXPECT_EQ(row[4].status, "fail") << "1.5 m over 0.02";
  EXPECT_NEAR(Degrees(row[5].text), std::atan2(east, north) / kDegree, 1e-5) << "Offset Direction " << row[5].text;
  EXPECT_NEAR(Number(row[6]), 0.07, 6e-4) << "dHt " << row[6].text;
  EXPECT_EQ(row[6].status, "fail");
  // The staked point is 0.07 m higher, so Cut(Fill) is negative, Cut stays 0 without a status, and
  // Fill carries the 0.07 and fails.
  EXPECT_NEAR(Number(row[7]), -0.07, 6e-4) << "Cut(Fill)";
  EXPECT_EQ(row[7].status, "fail") << "the absolute value is judged";
  EXPECT_NEAR(Number(row[8]), 0.0, 1e-9) << "Cut";
  EXPECT_EQ(row[8].status, "");
  EXPECT_NEAR(Number(row[9]), 0.07, 6e-4) << "Fill";
  EXPECT_EQ(row[9].status, "fail");
}

TEST_F(LayoutSample, GridDifferencesAgreeWithCs2cs) {
  ASSERT_TRUE(HaveProgram("cs2cs") && HaveProgram("GeodSolve")) << "PROJ's cs2cs and GeodSolve are the judges";
  ASSERT_TRUE(job.Imported());
  // Azimuth -120 points south-west, so dN and dE are both negative, about -0.4 and -0.7 m, and a
  // lost sign would show. With no rise the height status must stay empty.
  Stake(-120, 0.8, 0);
  Kind(1);
  // EPSG:4326 takes latitude first, but the UTM result comes as easting, then northing. That is
  // why index 1 is north below.
  const auto from = JudgeNumbers("echo '" + design.at("Lat") + " " + design.at("Lon") +
                                 "' | cs2cs -f %.6f EPSG:4326 EPSG:32654");
  const auto to = JudgeNumbers("echo '" + Fixed(staked_lat) + " " + Fixed(staked_lon) +
                               "' | cs2cs -f %.6f EPSG:4326 EPSG:32654");
  ASSERT_GE(from.size(), 2u);
  ASSERT_GE(to.size(), 2u);
  const double dn = to[1] - from[1], de = to[0] - from[0];
  const auto row = Row();
  EXPECT_NEAR(Number(row[2]), dn, 6e-4) << row[2].text;
  EXPECT_NEAR(Number(row[3]), de, 6e-4) << row[3].text;
  EXPECT_NEAR(Number(row[4]), std::hypot(dn, de), 6e-4);
  EXPECT_NEAR(Number(row[6]), 0.0, 6e-4);
  EXPECT_EQ(row[6].status, "") << "no height difference, no fail";
}

}  // namespace
