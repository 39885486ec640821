// The four built table modules as the host meets them: registered into a
// registry of the test's own, each names its engine under its ProgIDs and
// the report categories, the engine shows the module's own texts, and its
// options dialog offers the column chooser with the module's columns in the
// module's order under the captions of a writer without a job.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/com/guid_text.h"
#include "platform/com/loader.h"
#include "platform/com/registry.h"
#include "platform/framework/commands/command.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/propclass/enum_flag_property_class.h"
#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/property_class_wrappers.h"
#include "platform/framework/propclass/property_sheet.h"
#include "framework/propobj/property_access.h"
#include "platform/host/objects/host_factory.h"
#include "platform/reportcore/report_engine.h"
#include "reports/common/table_frame_rows.h"
#include "reports/engines/BaselineReport/baseline_ids.h"
#include "reports/engines/BaselineReport/baseline_rules.h"
#include "reports/engines/LayoutReport/layout_ids.h"
#include "reports/engines/LayoutReport/layout_rules.h"
#include "reports/engines/PointSummary/point_summary_ids.h"
#include "reports/engines/PointSummary/point_summary_rules.h"
#include "reports/engines/tests/sample_job.h"
#include "reports/engines/tests/table_run.h"
#include "reports/engines/StationObsReport/station_obs_ids.h"
#include "reports/engines/StationObsReport/station_obs_rules.h"

namespace {

// What one module is expected to show. `columns` is the chooser's full offer in order, while
// `run_columns` is the list a fresh options object yields, including its fixed leading part.
struct Module {
  const char* file;
  const char* prog_id;
  CLSID engine;
  const char* name;
  std::vector<uint16_t> columns;
  std::vector<std::pair<uint16_t, const char*>> captions;  // a few known ones
  std::vector<uint16_t> run_columns;                       // of the default options
  // Length of the prefix of run_columns that is handed to ReadColumnList instead of being read
  // from the options.
  size_t leading = 1;                                      // fixed leading columns among them
};

// The expected columns come from each module's rules header, so a column added there is expected
// in the chooser without an edit here; captions, names and default columns are written out and
// must be changed by hand. An entry that omits the last member keeps one leading column;
// LayoutReport sets two.
std::vector<Module> Modules() {
  using namespace std::string_literals;
  return {
      {"PointSummary", "Korvel.PointSummary.1", CLSID_PointSummaryEngine, "Point Summary Report",
       {point_summary::kSelectableColumns.begin(), point_summary::kSelectableColumns.end()},
       {{2002, "Latitude\\Northing"}, {2003, "Longitude\\Easting"}, {2004, "Ell.height\\Elevation"},
        {20, "Elevation (Datum)"}, {2001, "Combined Ground to Grid Scale Factor"}},
       {1, 2002, 2003, 2004, 49}},
      {"BaselineReport", "Korvel.BaselineReport.1", CLSID_BaselineReportEngine, "GPS Obs Report",
       {baseline_report::kSelectableColumns.begin(), baseline_report::kSelectableColumns.end()},
       {{2000, "Status"}, {2001, "RMS"}},
       {1, 25, 26, 27, 17, 18}},
      {"StationObsReport", "Korvel.StationObsReport.1", CLSID_StationObsReportEngine, "TS Obs Report",
       {station_obs_report::kSelectableColumns.begin(), station_obs_report::kSelectableColumns.end()},
       {{2000, "Instrument height"}},
       {2001, 1, 2, 2000, 5, 7, 10, 11, 48, 73}},
      {"LayoutReport", "Korvel.LayoutReport.1", CLSID_LayoutReportEngine, "Cut Sheet Report",
       {layout_report::kSelectableColumns.begin(), layout_report::kSelectableColumns.end()},
       {{2000, "Latitude\\Northing"}, {2003, "Staked Latitude\\Northing"}, {2006, "Offset"},
        {2010, "Offset Direction"}, {2011, "Cut(Fill)"}, {2014, "Time Stamp"}},
       {3, 4, 2015, 2000, 2001, 2002, 2003, 2004, 2005, 2008, 2009, 2007, 2012},
       2},
  };
}

// When the file cannot be resolved the plain path is returned, so the failure surfaces in
// LoadComModule with the loader's own message.
std::string ModulePath(const char* name) {
  char real[PATH_MAX];
  const std::string path = std::string(KV_BUILD_DIR_PATH) + "/lib/" + name + ".so";
  return realpath(path.c_str(), real) != nullptr ? real : path;
}

class TableModules : public ::testing::Test {
 protected:
  // The host classes are registered and the registry is pointed at a fresh file before a test
  // loads a module. Each test gets its own directory, so one test's entries cannot satisfy
  // another's checks.
  void SetUp() override {
    RegisterHostObjectModel();
    char tmpl[] = "/tmp/kvtablereg-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(kv::SetRegistryFile(dir_ + "/registry.reg"), S_OK);
  }
  // The registry leaves the scratch file before its directory is removed.
  void TearDown() override {
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

TEST_F(TableModules, RegisterTheirEnginesAsReportEnginesWithTheirTexts) {
  for (const Module& m : Modules()) {
    SCOPED_TRACE(m.file);
    void* module = nullptr;
    ASSERT_EQ(kv::LoadComModule(ModulePath(m.file), &module), S_OK) << kv::LastLoaderError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    // Read after registration, into a new tree for each module, so the checks see what this module
    // just wrote. Keys of the modules before it in the loop remain in the same file.
    kv::KeyTree t;
    ASSERT_EQ(kv::ReadRegistry(&t), S_OK);
    const std::string key = "CLSID\\" + kv::GuidToText(m.engine);
    EXPECT_EQ(t.GetText(std::string(m.prog_id) + "\\CLSID"), kv::GuidToText(m.engine));
    EXPECT_EQ(t.GetText(key + "\\ProgID"), m.prog_id);
    for (const CATID& category : {CATID_KorvelClass, CATID_KorvelReportFilter})
      EXPECT_TRUE(t.KeyExists(key + "\\Implemented Categories\\" + kv::GuidToText(category)));

    ComPtr<IPropertyObjectCommand> command;
    ASSERT_EQ(CoCreateInstance(m.engine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObjectCommand),
                               command.AsVoidOut()),
              S_OK);
    YString name;
    ASSERT_EQ(command->get_Name(0, nullptr, &name), S_OK);
    EXPECT_EQ(name, m.name);
    EXPECT_TRUE(command.As<IReportEngine>());
    // The command, the report engine and the options are interfaces of one object, so the
    // properties read below are the defaults of the engine created above.
    auto options = command.As<IPropertyObject>();
    ASSERT_TRUE(options);
    EXPECT_EQ(GetPropertyString(options.Get(), 1), m.name) << "the item's default title";
    // The fixed columns are passed in and the rest comes from the options. For LayoutReport
    // leading is 2, so {3, 4} goes in and the full list of 13, starting 3, 4, 2015, must come out;
    // for PointSummary {1} goes in and {1, 2002, 2003, 2004, 49} must come out.
    const std::vector<uint16_t> leading(m.run_columns.begin(), m.run_columns.begin() + m.leading);
    EXPECT_EQ(table_frame::ReadColumnList(options.Get(), leading, 64), m.run_columns) << "the default columns";
    EXPECT_EQ(GetPropertyByte(options.Get(), 2), 1) << "Main";
  }
}

// Works through the property's class, as a dialog would: property 10 of the options describes
// itself through the map factory, and the flag items of that description are the columns on offer.
TEST_F(TableModules, TheColumnChooserOffersEachColumnOnceInTheModulesOrder) {
  for (const Module& m : Modules()) {
    SCOPED_TRACE(m.file);
    void* module = nullptr;
    ASSERT_EQ(kv::LoadComModule(ModulePath(m.file), &module), S_OK) << kv::LastLoaderError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
    ComPtr<IPropertyObject> options;
    ASSERT_EQ(CoCreateInstance(m.engine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObject), options.AsVoidOut()),
              S_OK);
    TPropertyElemParams params;
    ASSERT_EQ(get_elem_params(options->GetMapFactory(), 10, &params), S_OK);
    EXPECT_EQ(params.caption, "Selected columns");
    // A borrowed pointer into params, which must stay alive and unchanged while the chooser is
    // used. Null means the property is of another class, so the test stops before using it.
    auto* chooser = dynamic_cast<TEnumFlagPropertyClass*>(params.property_class.Get());
    ASSERT_NE(chooser, nullptr);
    std::vector<uint16_t> offered;
    for (const TEnumFlagItem& item : chooser->GetItems()) {
      offered.push_back(static_cast<uint16_t>(item.value));
      EXPECT_FALSE(item.caption.empty()) << "column " << item.value;
    }
    // Comparing whole vectors checks order, missing columns and repeats together: a column offered
    // twice makes the list longer than expected.
    EXPECT_EQ(offered, m.columns);
    for (const auto& [id, caption] : m.captions) {
      // FindItem gives an optional position, not the item itself, so its presence is asserted
      // before it is dereferenced.
      const auto at = chooser->FindItem(id);
      ASSERT_TRUE(at) << id;
      EXPECT_EQ(chooser->GetItem(*at).caption, caption) << id;
    }
  }
}

// BaselineReport has two entries, so its module is loaded and registered a second time into the
// same registry; registration therefore has to succeed when its keys already exist.
TEST_F(TableModules, TheirOwnOptionsShowTheirListsOfChoices) {
  struct Case {
    const char* file;
    CLSID engine;
    int32_t id;
    const char* caption;
    std::vector<const char*> items;
  } cases[] = {
      {"PointSummary", CLSID_PointSummaryEngine, 11, "Select", {"All", "Adjusted", "Control"}},
      {"BaselineReport", CLSID_BaselineReportEngine, 11, "Select",
       {"Unprocessed", "PostProcessed", "Adjusted", "Auto-Rejected", "Disabled from Adjustment"}},
      {"BaselineReport", CLSID_BaselineReportEngine, 12, "Method",
       {"RTK Topo", "RTK AutoTopo", "PP Static", "PP Stop", "PP Kinematic", "PP Go"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    void* module = nullptr;
    ASSERT_EQ(kv::LoadComModule(ModulePath(c.file), &module), S_OK) << kv::LastLoaderError();
    auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
    ComPtr<IPropertyObject> options;
    ASSERT_EQ(CoCreateInstance(c.engine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IPropertyObject), options.AsVoidOut()),
              S_OK);
    TPropertyElemParams params;
    ASSERT_EQ(get_elem_params(options->GetMapFactory(), c.id, &params), S_OK);
    EXPECT_EQ(params.caption, c.caption);
    auto* list = dynamic_cast<TEnumPropertyClass*>(params.property_class.Get());
    ASSERT_NE(list, nullptr);
    // The count is asserted first, which ends the test on a mismatch, so the loop below does not
    // ask for an item past the end. Items are compared by position, so a reordered list fails as
    // well as a renamed one.
    ASSERT_EQ(list->GetItemCount(), c.items.size());
    for (uint32_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(list->GetItem(i), c.items[i]);
  }
}

// The built point summary on the sample job: with coordinate kind 16 the
// third coordinate column is the datum elevation under the module's own
// heading, with no unit after it.
TEST_F(TableModules, ThePointSummarysThirdCoordinateOfKindSixteenIsHeadedElevationDatum) {
  void* module = nullptr;
  ASSERT_EQ(kv::LoadComModule(ModulePath("PointSummary"), &module), S_OK) << kv::LastLoaderError();
  auto reg = reinterpret_cast<DllRegisterServerFn>(kv::LoadedModuleSymbol(module, "DllRegisterServer"));
  ASSERT_EQ(reg(), S_OK);
  // The engine is created by class id from the built module rather than linked into the test, so
  // this run covers the module as it is shipped to the host.
  ComPtr<IReportEngine> engine;
  ASSERT_EQ(CoCreateInstance(CLSID_PointSummaryEngine, nullptr, CLSCTX_INPROC_SERVER, IID_OF(IReportEngine),
                             engine.AsVoidOut()),
            S_OK);
  // Declared before the job, so it is destroyed after it.
  table_test::ReportScratch scratch;
  table_test::SampleJob job;
  ASSERT_TRUE(job.Imported());
  // Must come before the run, which takes the coordinate kind from the options of the project
  // environment it is given.
  job.SetCoordinateKind(16);
  const table_test::ItemRun run = table_test::RunTableItem(engine.Get(), job.Environment());
  ASSERT_EQ(run.ended, S_OK);
  const table_test::ItemTable table = table_test::ParseItemTable(run.item);
  // Guards the index below and prints the item when the table came out too narrow.
  ASSERT_GE(table.headings.size(), 4u) << run.item;
  // Index 3 is the fourth default column: the list is 1, 2002, 2003, 2004, 49, so this is 2004.
  // The chooser captions it "Ell.height\Elevation" without a job; here the kind set above changes
  // the heading. Exact equality also rules out a unit after the text.
  EXPECT_EQ(table.headings[3], "Elevation (Datum)") << run.item;
}

}  // namespace
