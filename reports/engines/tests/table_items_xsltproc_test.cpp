// Every table module's item file equals byte for byte what xsltproc writes
// for the module's sheet and the same data document, on the imported
// sample job with each module's default columns (the cut sheet with a
// staked record added, the baseline report with every method ticked).
#include <gtest/gtest.h>

#include "framework/module/com_object.h"
#include "platform/host/objects/host_classes.h"
#include "reports/engines/BaselineReport/baseline_engine.h"
#include "reports/engines/LayoutReport/layout_engine.h"
#include "reports/engines/PointSummary/point_summary_engine.h"
#include "reports/engines/StationObsReport/station_obs_engine.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"

namespace {

using namespace table_test;

template <class Engine>
ComPtr<IReportEngine> Make() {
  auto* made = new CComObject<Engine>();
  EXPECT_EQ(made->FinalConstruct(), S_OK);
  ComPtr<IReportEngine> engine;
  EXPECT_EQ(made->QueryInterface(IID_OF(IReportEngine), engine.AsVoidOut()), S_OK);
  return engine;
}

TEST(TableItemFiles, EqualWhatXsltprocWritesForTheSameSheetAndData) {
  ASSERT_TRUE(HaveProgram("xsltproc")) << "xsltproc (Debian package xsltproc) is the judge";
  ReportScratch scratch;
  SampleJob job;
  ASSERT_TRUE(job.Imported());
  job.SetCoordinateKind(1);
  ComPtr<IPropertyObject> record = job.New(CLSID_HostStakedRecord);
  record->set_Object(3, job.PointNamed("3040"), 0, nullptr, -1);
  record->set_Object(4, job.PointNamed("0759"), 0, nullptr, -1);
  const struct {
    ComPtr<IReportEngine> engine;
    const char* sheet;
  } items[] = {{Make<TPointSummaryEngine>(), "PointSummary.xsl"},
               {Make<TBaselineReportEngine>(), "BaselineReport.xsl"},
               {Make<TStationObsReportEngine>(), "StationObsReport.xsl"},
               {Make<TLayoutReportEngine>(), "LayoutReport.xsl"}};
  // The sample's one vector is RTK Topo: every method is ticked.
  items[1].engine.As<IPropertyObject>()->set_Value(12, TStoredBinValue::Of(kBinUnsigned, uint32_t(0x3F)), 0, 0,
                                                   nullptr);
  for (const auto& item : items) {
    SCOPED_TRACE(item.sheet);
    const ItemRun run = RunTableItem(item.engine.Get(), job.Environment());
    ASSERT_EQ(run.ended, S_OK);
    ASSERT_FALSE(run.data_file.empty());
    EXPECT_NE(run.data.find("<rows>"), std::string::npos) << "rows were written\n" << run.data;
    EXPECT_EQ(run.item_bytes, XsltprocOutput(item.sheet, run.data_file));
  }
}

}  // namespace
