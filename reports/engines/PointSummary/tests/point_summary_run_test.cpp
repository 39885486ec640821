// A point summary item run on a job of host points, end to end through the
// report core and PointSummary.xsl: the rows in natural name order, the
// name cell's minus signs, "fail" above the default tolerances and none at
// them, the "Selection" option and the object filter.
#include <gtest/gtest.h>

#include "platform/host/host_environment.h"
#include "platform/host/objects/tests/host_test_support.h"
#include "reports/engines/PointSummary/point_summary_engine.h"
#include "reports/engines/tests/table_run.h"

namespace {

using table_test::RunTableItem;

// Sets up a project and an engine for whole report runs. The order matters: the object model is
// registered before objects are created, and the project environment needs both the root
// environment and the project.
struct PointSummaryRun : ::testing::Test {
  PointSummaryRun() {
    RegisterHostObjectModel();
    EXPECT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
    auto* made = new CComObject<TPointSummaryEngine>();
    EXPECT_EQ(made->FinalConstruct(), S_OK);
    EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
    options = engine.As<IPropertyObject>();
  }
  // The destructor body runs before the members are released, so the project and both environments
  // still exist when the project is destroyed.
  ~PointSummaryRun() override {
    DestroyWithOwned(project.Get());
  }
  // Creates a point and ties it to the project through property 50. Callers may drop the returned
  // pointer: the point still shows up in the run. The default precision 0.01 is below the default
  // tolerance.
  ComPtr<IPropertyObject> Point(const char* name, float sigma_n = 0.01f, uint32_t flags = 0) {
    ComPtr<IPropertyObject> point;
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostPoint, env.Get(), &point), S_OK);
    point->set_Value(1, Text(name), 0, 0, nullptr);
    point->set_Value(53, Of(kBinFloat, sigma_n), 0, 0, nullptr);
    point->set_Value(14, Of(kBinUnsigned, flags), 0, 0, nullptr);
    EXPECT_EQ(point->set_Object(50, project.Get(), 0, nullptr, -1), S_OK);
    return point;
  }
  // Writes the chosen columns and then a 0 that ends the list. Without it the remaining default
  // slots would follow: after {53}, slot 1 would still hold 2003. An empty list leaves only the
  // name column.
  void Columns(std::initializer_list<uint16_t> ids) {
    int32_t i = 0;
    for (uint16_t id : ids) options->set_Value(10, Of(kBinUnsigned, id), i++, 0, nullptr);
    options->set_Value(10, Of(kBinUnsigned, uint16_t(0)), i, 0, nullptr);
  }
  table_test::ReportScratch scratch;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project, options;
  ComPtr<IReportEngine> engine;
};

TEST_F(PointSummaryRun, RowsComeInNaturalOrderWithMinusSignsAndFailCells) {
  Point("P10", 0.02f);
  Point("P9", 0.0201f);
  Point("A-1-2");
  Point("P100");
  Columns({53});
  const auto run = RunTableItem(engine.Get(), env.Get());
  ASSERT_EQ(run.started, S_OK);
  ASSERT_EQ(run.ended, S_OK) << run.data;
  // In the XML the entity is plain text, so its ampersand is escaped once more; the style sheet
  // turns it into the real minus character U+2212 checked below.
  EXPECT_NE(run.data.find("<Name>A&amp;minus;1&amp;minus;2</Name>"), std::string::npos) << run.data;
  const size_t a = run.item.find("<td dir=\"auto\">A\u22121\u22122</td>"), p9 = run.item.find(">P9<"),
               p10 = run.item.find(">P10<"), p100 = run.item.find(">P100<");
  ASSERT_NE(a, std::string::npos) << run.item;
  EXPECT_LT(a, p9);
  EXPECT_LT(p9, p10);
  EXPECT_LT(p10, p100);
  // The precision's text is the host's; the status is the module's.
  const size_t fail = run.item.find("<td dir=\"auto\" class=\"fail\">");
  ASSERT_NE(fail, std::string::npos) << run.item;
  // The fail cell has no name of its own, so its position between the P9 and P10 names shows which
  // row it belongs to.
  EXPECT_GT(fail, p9) << "0.0201 fails on P9's row";
  EXPECT_LT(fail, p10);
  // The class attribute starts 15 characters into the cell just found, so searching from 20 on
  // skips it and finds only a second failing cell.
  EXPECT_EQ(run.item.find("class=\"fail\"", fail + 20), std::string::npos) << "0.02 is at the tolerance: no fail\n"
                                                                          << run.item;
  // The item's raw bytes begin with the byte order mark of little-endian UTF-16.
  EXPECT_EQ(run.item_bytes.substr(0, 2), "\xFF\xFE");
}

TEST_F(PointSummaryRun, TheSelectionAndTheFilterLeaveRowsOut) {
  Point("plain");
  Point("adjusted", 0.01f, 0x8000);
  // Flagged adjusted as well, so only property 114 keeps this point out.
  auto hidden = Point("hidden", 0.01f, 0x8000);
  hidden->set_Value(114, Of(kBinUnsigned, uint8_t(1)), 0, 0, nullptr);
  Columns({});
  auto all = RunTableItem(engine.Get(), env.Get());
  EXPECT_NE(all.item.find(">plain<"), std::string::npos) << all.item;
  EXPECT_NE(all.item.find(">adjusted<"), std::string::npos);
  EXPECT_EQ(all.item.find(">hidden<"), std::string::npos) << "never listed";

  // The same engine runs again with a changed option, so the second run must read the selection
  // afresh.
  options->set_Value(11, Of(kBinUnsigned, uint32_t(1)), 0, 0, nullptr);
  auto adjusted = RunTableItem(engine.Get(), env.Get());
  EXPECT_EQ(adjusted.item.find(">plain<"), std::string::npos) << adjusted.item;
  EXPECT_NE(adjusted.item.find(">adjusted<"), std::string::npos);
}

// An empty job is a normal run: it ends with S_OK and still writes the heading cells.
TEST_F(PointSummaryRun, AJobWithoutPointsGivesTheHeadingsAndNoRows) {
  Columns({});
  const auto run = RunTableItem(engine.Get(), env.Get());
  ASSERT_EQ(run.ended, S_OK);
  EXPECT_NE(run.item.find("<th dir=\"auto\">"), std::string::npos) << run.item;
  EXPECT_EQ(run.item.find("<td"), std::string::npos) << run.item;
}

}  // namespace
