// A whole export: what a small project with layers, a code list and coded
// points gives, byte for byte after conversion, and what the outside tools
// make of it.
#include "exchangexml/export/tests/export_test_support.h"

#include "platform/framework/commands/object_filter.h"
#include "platform/geo/geo_coord_point.h"

namespace {

const char kCodedJob[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/north.kvp</p></obj>
  <obj class="Layer" h="2">
    <p id="1">Roads</p><p id="16">main &amp; side</p><p id="7">1</p><p id="8">2</p>
    <p id="9">1073741824</p><p id="11">3</p><ref id="50" h="1"/>
  </obj>
  <obj class="Code" h="3">
    <p id="1">TREE</p><p id="4">Tree</p><p id="7">192</p><p id="8">2</p>
    <p id="9">1073741824</p><p id="11">5</p><ref id="64" h="2"/><ref id="50" h="1"/>
  </obj>
  <obj class="MenuAttr" h="4">
    <p id="1">Kind</p><p id="3">oak</p><p id="6" i="0">oak</p><p id="6" i="1">pine</p><p id="9">1</p>
    <ref id="40" h="3"/>
  </obj>
  <obj class="NumberAttr" h="5"><p id="1">Height</p><p id="3">12.5</p><ref id="40" h="3"/></obj>
  <obj class="Code" h="6"><p id="1">HIDDEN</p><p id="114">1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="7">
    <p id="1">P1</p><p id="14">2176</p><p id="16">north	corner</p><p id="21">1</p>
    <p id="22">2147483648</p><ref id="64" h="2"/><ref id="50" h="1"/>
  </obj>
  <obj class="PointCode" h="8">
    <p id="1">TREE</p><p id="46">TREE 12</p><p id="62">B</p><ref id="48" h="7"/><ref id="20" h="3"/>
  </obj>
  <obj class="NumberAttr" h="9"><p id="1">Height</p><p id="3">12.25</p><ref id="40" h="8"/></obj>
  <obj class="MenuAttr" h="10"><p id="1">Kind</p><p id="3">oak</p><ref id="40" h="8"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><ref id="50" h="1"/></obj>
</objects>
)";

// The test binary's locale writes numbers with the Arabic decimal separator.
#define LOCALE_SEP "\xD9\xAB"

const char kCodedJobExport[] =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
    "<RData status='Updated' Name='/jobs/north.kvp'>\r\n"
    "\r\n<Layer status='New' id='2' Name='Roads' Comment='main &amp; side' Color='40000000' PtStyle='3' "
    "LineStyle='dash' Width='2'/>\r\n"
    "\r\n<Code status='New' id='3' Name='Tree' Layer='Roads' Color='bycode' PtStyle='5' LineStyle='bylayer' "
    "Width='2' Code='TREE'>\r\n"
    "\r\n<Attribute status='New' Name='Kind' Type='menu' Default='oak' Required='true' List='oak,pine'/>\r\n"
    "\r\n<Attribute status='New' Name='Height' Type='number' Default='12" LOCALE_SEP "5'/>\r\n"
    "\r\n</Code>\r\n"
    "\r\n<Point id='7' System='WGS84' Name='P1' Comment='north&#9;corner' Lat='45" LOCALE_SEP "5' Lon='-122" LOCALE_SEP "25' EllHt='30" LOCALE_SEP "125' "
    "Type='GPS,TS,autotopo' Layer='Roads' Color='bylayer' PtStyle='1'>\r\n"
    "\r\n<Code String='TREE 12' CtlCode='B' Code='TREE'>\r\n"
    "\r\n<Attribute Name='Height' Type='number' Value='12" LOCALE_SEP "25'/>\r\n"
    "\r\n<Attribute Name='Kind' Type='menu' Value='oak'/>\r\n"
    "\r\n</Code>\r\n"
    "\r\n</Point>\r\n"
    "\r\n<Point id='11' Name='P2'/>\r\n"
    "\r\n</RData>\r\n";

void PlaceOnWgs84(IPropertyObject* point, double lat, double lon, double height) {
  ComPtr<IPropertyObjectSet> datums;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
  ComPtr<IPropertyObject> wgs84;
  ASSERT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), S_OK);
  constexpr double kRadians = 3.14159265358979323846 / 180;
  GeoCoordPoint position(wgs84.As<IGeoCoordSystem>().Get(), lat * kRadians, lon * kRadians, height,
                         geo::kGeodeticComplete);
  CurrentContextState quiet(nullptr, false);
  ComPtr<IGeoCoordPoint> holder;
  point->QueryInterface(IID_OF(IGeoCoordPoint), holder.AsVoidOut());
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->WriteCoordPoint(position), S_OK);
}

}  // namespace

TEST_F(ExporterTest, SmallCodedJobGivesItsExactDocument) {
  Load(kCodedJob);
  PlaceOnWgs84(Obj(7), 45.5, -122.25, 30.125);
  const std::string path = folder.File("north.xml");
  ExchangeXMLExporter exporter;
  ASSERT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, false), 0u);
  EXPECT_EQ(FileAsUtf8(path), kCodedJobExport);
  EXPECT_TRUE(OutsideToolsAccept(path));
}

namespace {

// Rejects the objects it was given.
struct RejectingFilter final : IObjectFilter {
  std::vector<IPropertyObject*> rejected;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Test(IPropertyObject* object) override {
    for (IPropertyObject* r : rejected)
      if (r == object) return kFilterRejects;
    return kFilterAccepts;
  }
};

// Asks to stop from the n-th question on.
struct StopAfter final : TParserCallBack {
  explicit StopAfter(int n) : left(n) {}
  void AddMessageLog(uint32_t, YString) override {}
  bool ShouldTerminated() override { return --left < 0; }
  int left;
};

}  // namespace

TEST_F(ExporterTest, FilteredObjectsAndTheirChildrenAreLeftOut) {
  Load(kCodedJob);
  RejectingFilter filter;
  filter.rejected = {Obj(7), Obj(2)};
  const std::string path = folder.File("filtered.xml");
  ExchangeXMLExporter exporter;
  ASSERT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, &filter, false), 0u);
  const std::string text = FileAsUtf8(path);
  EXPECT_EQ(text.find("Layer status"), std::string::npos);
  EXPECT_EQ(text.find("id='7'"), std::string::npos);
  EXPECT_EQ(text.find("TREE 12"), std::string::npos) << "a code of a rejected point has no parent element";
  EXPECT_NE(text.find("<Point id='11' Name='P2'/>"), std::string::npos);
  EXPECT_NE(text.find("Code='TREE'"), std::string::npos);
}

TEST_F(ExporterTest, StopRequestedAnswersOneAndWritesNothing) {
  Load(kCodedJob);
  // Before the first object, in the middle, and at the very end.
  for (const int questions : {0, 2, 5}) {
    StopAfter stop(questions);
    const std::string path = folder.File("stopped" + std::to_string(questions) + ".xml");
    ExchangeXMLExporter exporter;
    EXPECT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), &stop, nullptr, false), 1u) << questions;
    EXPECT_FALSE(std::filesystem::exists(path)) << questions;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path())) << "no temporary file left either";
}

TEST_F(ExporterTest, FailedWriteIsAnErrorAndLeavesNoFile) {
  Load(kCodedJob);
  const std::string locked = folder.File("locked");
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ExchangeXMLExporter exporter;
  const DWORD result = exporter.ExportToFile(locked + "/job.xml", Obj(1), env.Get(), nullptr, nullptr, false);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  EXPECT_NE(result, 0u);
  EXPECT_NE(result, 1u) << "a failure is not a stop";
  EXPECT_TRUE(std::filesystem::is_empty(locked));
}

TEST_F(ExporterTest, FailedWriteIntoAMissingFolderIsAnError) {
  Load(kCodedJob);
  ExchangeXMLExporter exporter;
  const DWORD result =
      exporter.ExportToFile(folder.File("missing/job.xml"), Obj(1), env.Get(), nullptr, nullptr, false);
  EXPECT_NE(result, 0u);
  EXPECT_NE(result, 1u);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(ExporterTest, RootCarriesTheSourceIdInRegistryForm) {
  Load(kCodedJob);
  const GUID id = MakeGuid("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
  ASSERT_EQ(Obj(1)->set_Value(55, TStoredBinValue::Of(kBinRecord, id), 0, 0, nullptr), S_OK);
  const std::string path = folder.File("id.xml");
  ExchangeXMLExporter exporter;
  ASSERT_EQ(exporter.ExportToFile(path, Obj(1), env.Get(), nullptr, nullptr, false), 0u);
  EXPECT_NE(FileAsUtf8(path).find("<RData status='Updated' id='{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}' "
                                  "Name='/jobs/north.kvp'>"),
            std::string::npos);
}
