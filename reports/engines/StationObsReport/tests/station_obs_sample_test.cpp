// The station observation report on the imported sample job: the four
// shots of STN1 in their order, their labels and sortable keys, and the
// target height, horizontal angle, zenith angle and slope distance read
// back against the sample's values (its angles are decimal degrees).
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "framework/module/com_object.h"
#include "reports/engines/StationObsReport/station_obs_engine.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace table_test;

// An angle as the job shows it, d°mm'ss.s", in degrees.
double Degrees(const std::string& text) {
  std::smatch m;
  static const std::regex dms(R"((-?)(\d+)\D+(\d+)\D+([\d.]+))");
  if (!std::regex_search(text, m, dms)) return std::stod(text);
  const double v = std::stod(m[2]) + std::stod(m[3]) / 60 + std::stod(m[4]) / 3600;
  return m[1] == "-" ? -v : v;
}

TEST(StationObsSample, TheFourShotsOfTheSetUpInOrderWithTheSamplesValues) {
  ReportScratch scratch;
  SampleJob job;
  ASSERT_TRUE(job.Imported());
  auto* made = new CComObject<TStationObsReportEngine>();
  ASSERT_EQ(made->FinalConstruct(), S_OK);
  ComPtr<IReportEngine> engine;
  ASSERT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  auto options = engine.As<IPropertyObject>();
  const uint16_t columns[] = {5, 7, 10, 11, 0};
  for (int32_t i = 0; i < 5; ++i) options->set_Value(10, TStoredBinValue::Of(kBinUnsigned, columns[i]), i, 0, nullptr);

  const ItemRun run = RunTableItem(engine.Get(), job.Environment());
  ASSERT_EQ(run.ended, S_OK);
  const ItemTable table = ParseItemTable(run.item);
  std::vector<SampleAttributes> shots;
  for (const auto& ts : SampleElements("TS"))
    if (ts.count("Station")) shots.push_back(ts);
  ASSERT_EQ(shots.size(), 4u);
  ASSERT_EQ(table.rows.size(), 4u) << run.item;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const auto& row = table.rows[i];
    ASSERT_EQ(row.size(), 5u) << run.item;
    EXPECT_EQ(row[0].text, "1\u2212" + std::to_string(i + 1));
    char key[16];
    std::snprintf(key, sizeof key, "000001%06zu", i + 1);
    EXPECT_EQ(row[0].status, key);
    EXPECT_NEAR(std::stod(row[1].text), std::stod(shots[i].at("Height")), 5e-4) << row[1].text;
    EXPECT_NEAR(Degrees(row[2].text), std::stod(shots[i].at("HA")), 1e-5) << row[2].text;
    EXPECT_NEAR(Degrees(row[3].text), std::stod(shots[i].at("ZA")), 1e-5) << row[3].text;
    EXPECT_NEAR(std::stod(row[4].text), std::stod(shots[i].at("SD")), 5e-4) << row[4].text;
  }
}

}  // namespace
