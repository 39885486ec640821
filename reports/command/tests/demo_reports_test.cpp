#include "reports/command/demo/demo_reports.h"

#include <gtest/gtest.h>

#include "platform/com/guid_text.h"
#include "reports/command/tests/report_test_env.h"

namespace kv::report::testing {
namespace {

using DemoReports = ReportRunTest;

// The demo shows both forms of the same survey report, every kind of item
// in the order the demo's checks read them.
TEST_F(DemoReports, TwoSurveyReportsHoldTheDemosItemsInOrderAndSurviveTheFile) {
  const std::vector<std::string> expected = {"project text",          "point summary", "baseline",
                                             "station observations", "repeated observations", "logo",
                                             "map-view picture"};
  ASSERT_EQ(DemoReportItems().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(DemoReportItems()[i].what, expected[i]);

  std::vector<std::string> notes;
  const std::vector<TUserReport> reports = MakeDemoReports(&notes);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].name, "Survey report");
  EXPECT_EQ(reports[0].output_format, 0);
  EXPECT_EQ(reports[1].name, "Survey report (Word)");
  EXPECT_EQ(reports[1].output_format, 1);
  // Only the test engines are registered here: the items named by ProgID
  // are left out, those named by class id are kept by it.
  std::vector<GUID> by_class;
  for (const TDemoItem& item : DemoReportItems())
    if (auto id = kv::GuidFromText(item.engine)) by_class.push_back(*id);
  EXPECT_EQ(notes.size(), DemoReportItems().size());
  for (const TUserReport& report : reports) {
    ASSERT_EQ(report.items.size(), by_class.size());
    for (size_t i = 0; i < by_class.size(); ++i) {
      EXPECT_EQ(report.items[i].class_id, by_class[i]);
      EXPECT_TRUE(report.items[i].IsOpaque());
    }
  }

  const std::string file = folder_.Path("reports.yff");
  ASSERT_EQ(WriteUserReports(file, reports), S_OK);
  std::vector<TUserReport> back;
  ASSERT_EQ(ReadUserReports(file, back), S_OK);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].items.size(), by_class.size());
  EXPECT_EQ(back[1].items.back().class_id, by_class.back());
}

}  // namespace
}  // namespace kv::report::testing
