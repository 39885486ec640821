// The CAD-view KML file of small jobs, judged by the KML 2.1 schema and by
// GDAL's two KML readers; the job is the same after each export.
#include <gtest/gtest.h>

#include "kml/cad/tests/kml_cad_test_support.h"
#include "platform/framework/commands/object_filter.h"
#include "platform/framework/com_object.h"

namespace {

using namespace kmltest;

// Two layers; P2 is in no layer but its code belongs to "Topo".
const char kTwoLayerJob[] = R"(<objects>
  <obj class="Job" h="1"><p id="1">/jobs/Site 4.kvp</p></obj>
  <obj class="Layer" h="2"><p id="1">Control</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Topo</p><p id="3">1</p><ref id="50" h="1"/></obj>
  <obj class="Code" h="4"><p id="1">K</p><ref id="64" h="3"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="10"><p id="1">P1</p><p id="16">west corner</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  <obj class="Point" h="11"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="12"><p id="1">K</p><ref id="20" h="4"/><ref id="48" h="11"/></obj>
</objects>
)";

// The job text holds no coordinates, and a point without a position is not written, so both points
// are placed here. The arguments are the object's handle, latitude, longitude and height.
struct TwoLayerJob : CadExportTest {
  void SetUp() override {
    Load(kTwoLayerJob);
    Place(10, 35.1608750388, 139.61383725278, 70.1535);
    Place(11, 35.13206614047, 139.62430213017, 75.8027);
  }
};

// Counts matches that do not overlap. `what` must not be empty: the search would then never move
// on.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// P1 reaches Control by its own layer reference. P2 has none and reaches Topo only through
// PointCode 12, which ties it to code K, whose layer is Topo.
TEST_F(TwoLayerJob, LayersHoldTheirPointsAndACodeBringsItsPointIntoItsLayer) {
  // The whole job is dumped before and after the run, so a point taken into a layer by its code
  // must not leave a trace in the job.
  const std::string before = fixture.Dump();
  const std::string path = folder.File("cad.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_EQ(fixture.Dump(), before) << "the export only reads the job";
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  // The title is the job's path without folder and extension: "/jobs/Site 4.kvp" becomes "Site 4".
  EXPECT_NE(text.find("<name><![CDATA[Korvel Tools CAD View (Site 4)]]></name>"), std::string::npos);
  EXPECT_NE(text.find("<description><![CDATA[Exported data from Korvel Tools CAD View]]></description>"),
            std::string::npos);
  // Both points look alike and so share 1.png, although only P2 has a code. Longitude and latitude
  // come out with six decimals: 139.61383725278 reads back as 139.613837.
  const auto gdal = GdalFeatures(path);
  // LIBKML: every folder a layer; KML: only folders with placemarks.
  for (const char* line : {"LIBKML|Control|#layer|0|", "LIBKML|Points|#layer|1|", "LIBKML|Topo|#layer|0|",
                           "LIBKML|Points (#2)|#layer|1|",
                           "LIBKML|Points|P1|POINT Z (139.613837 35.160875 70.1535)|SYMBOL(id:\"1.png\")",
                           "LIBKML|Points (#2)|P2|POINT Z (139.624302 35.132066 75.8027)|SYMBOL(id:\"1.png\")",
                           "KML|Points|P1|POINT Z (139.613837 35.160875 70.1535)|",
                           "KML|Points (#2)|P2|POINT Z (139.624302 35.132066 75.8027)|"})
    EXPECT_TRUE(Has(gdal, line)) << line;
  // The four lines are the two Points layers and the one placemark in each, so no point was
  // written twice.
  EXPECT_EQ(CountPrefix(gdal, "KML|"), 4u) << "two layers of one placemark each";
}

TEST_F(TwoLayerJob, AnEmptyJobTitleLeavesTheBracketsEmpty) {
  ASSERT_EQ(Obj(1)->set_Value(1, Text(""), 0, 0, nullptr), S_OK);
  // PrepareForWriting is enough to make the document name; nothing is exported here.
  auto session = NewSession(folder.File("a.kml"));
  ASSERT_EQ(session->PrepareForWriting(Obj(1), folder.File("a.kml")), S_OK);
  EXPECT_EQ(session->GetDocumentName(), "Korvel Tools CAD View ()");
}

// The show flags and what a point's description becomes.
TEST_F(CadExportTest, DescriptionsFollowTheShowFlags) {
  // P1 has a code and a comment, P2 neither, so each case shows both the full text and its
  // fallback. The comment holds markup characters once the job text is parsed, and the expected
  // strings show them escaped again.
  Load(R"(<objects>
    <obj class="Job" h="1"><p id="1">j.kvp</p></obj>
    <obj class="Layer" h="2"><p id="1">L</p><p id="3">1</p><ref id="50" h="1"/></obj>
    <obj class="Code" h="4"><p id="1">K</p><ref id="50" h="1"/></obj>
    <obj class="Point" h="10"><p id="1">P1</p><p id="16">a &lt;b&gt; &amp; c</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
    <obj class="PointCode" h="12"><p id="1">K</p><ref id="20" h="4"/><ref id="48" h="10"/></obj>
    <obj class="Point" h="11"><p id="1">P2</p><ref id="64" h="2"/><ref id="50" h="1"/></obj>
  </objects>)");
  Place(10, 10, 20, 12.5);
  Place(11, 10.5, 20.5, 12.5);
  const struct {
    bool name, code, height;
    const char* first;   // P1: code K, a comment
    const char* second;  // P2: no code, no comment ("" none)
  } cases[] = {
      {true, true, true, "Height: 12.500000 / Code: K\r\nComment: a &lt;b&gt; &amp; c", "Height: 12.500000"},
      {true, true, false, "Code: K\r\nComment: a &lt;b&gt; &amp; c", ""},
      {true, false, true, "Height: 12.500000\r\nComment: a &lt;b&gt; &amp; c", "Height: 12.500000"},
      {false, false, false, "Comment: a &lt;b&gt; &amp; c", ""},
  };
  // Numbers the output files, so each case writes and reads its own.
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(run);
    ComPtr<IPropStorage> storage = NewStorage();
    // The flags travel through the stored options, as in a real run, and not through SetShowFlags.
    storage->WriteValue(kml::keys::kShowPointName, TStoredBinValue::Of(kBinUnsigned, c.name));
    storage->WriteValue(kml::keys::kShowPointCode, TStoredBinValue::Of(kBinUnsigned, c.code));
    storage->WriteValue(kml::keys::kShowPointHeight, TStoredBinValue::Of(kBinUnsigned, c.height));
    const std::string path = folder.File("d" + std::to_string(run++) + ".kml");
    ASSERT_EQ(Export(path, storage.Get()), S_OK);
    EXPECT_TRUE(SchemaAccepts(path));
    const std::string text = ReadFile(path);
    // P1's name must appear exactly when the name flag is set.
    EXPECT_EQ(text.find("<![CDATA[P1]]>") != std::string::npos, c.name);
    EXPECT_NE(text.find(std::string("<description><![CDATA[") + c.first + "]]>"), std::string::npos) << text;
    // An empty `second` means P2 has no description element, which the count proves: P1 keeps its
    // own even with all flags off, because of its comment.
    if (*c.second != 0)
      EXPECT_NE(text.find(std::string("<description><![CDATA[") + c.second + "]]>"), std::string::npos);
    else
      EXPECT_EQ(Count(text, "<description>"), 2u) << "the document's and P1's only";
  }
}

TEST_F(TwoLayerJob, AltitudeModesFollowTheStoredOptions) {
  // The counts are for two points, so 2 means both and 0 neither. Without stored keys the result
  // equals mode 1 with extending on. Mode 0 and the unknown mode 7 write neither element, and mode
  // 1 without extending keeps the absolute altitude but drops the extrusion.
  const struct {
    int mode;  // -1: no keys
    int extend;  // -1: not stored
    size_t extrudes, absolutes;
  } cases[] = {{-1, -1, 2, 2}, {0, -1, 0, 0}, {1, 0, 0, 2}, {7, -1, 0, 0}, {1, 1, 2, 2}};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(run);
    ComPtr<IPropStorage> storage = NewStorage();
    // A negative value leaves its key out of the storage, so the run falls back on its default.
    if (c.mode >= 0) storage->WriteValue(kml::keys::kAltMode, TStoredBinValue::Of(kBinSigned, int32_t{c.mode}));
    if (c.extend >= 0) storage->WriteValue(kml::keys::kExtendToGround, TStoredBinValue::Of(kBinUnsigned, c.extend != 0));
    const std::string path = folder.File("m" + std::to_string(run++) + ".kml");
    ASSERT_EQ(Export(path, storage.Get()), S_OK);
    EXPECT_TRUE(SchemaAccepts(path));
    const std::string text = ReadFile(path);
    EXPECT_EQ(Count(text, "<extrude>1</extrude>"), c.extrudes);
    EXPECT_EQ(Count(text, "<altitudeMode>absolute</altitudeMode>"), c.absolutes);
  }
}

TEST_F(TwoLayerJob, AHiddenLayerIsHiddenOnEveryLevel) {
  // Property 3 is the layer's shown flag, set to 1 for both layers in the job text.
  ASSERT_EQ(Obj(3)->set_Value(3, TStoredBinValue::Of(kBinUnsigned, false), 0, 0, nullptr), S_OK);
  const std::string path = folder.File("h.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  // Topo's folder, its Points folder and P2's placemark.
  EXPECT_EQ(Count(text, "<visibility>0</visibility>"), 3u);
  // The first visibility element in the file must be the first one after Topo's name. Control is
  // written earlier, so it and its point carry no such element, not even one saying 1.
  const size_t topo = text.find("<![CDATA[Topo]]>");
  ASSERT_NE(topo, std::string::npos);
  EXPECT_EQ(text.find("<visibility>"), text.find("<visibility>", topo)) << "Control stays shown";
}

// Rejects one object, accepts the rest.
class RejectOne : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~RejectOne() = default;
  // Only IObjectFilter is offered here besides what the helper itself answers.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  // Compares by identity, so the test must hand over the very object the job holds.
  HRESULT Test(IPropertyObject* object) override { return object == rejected ? kFilterRejects : kFilterAccepts; }
  // A plain pointer without a reference of its own: the job's fixture keeps the object alive.
  // While it is null, every real object is accepted.
  IPropertyObject* rejected = nullptr;
};

TEST_F(TwoLayerJob, ARejectedLayersPointStillReachesALaterLayerThroughItsCode) {
  // P1 sits in Control and carries Topo's code too.
  THostFixture extra;
  // The additional code entry lives in a second fixture built in the same environment, so the
  // shared job text stays as it is for the other tests.
  ASSERT_EQ(extra.Load(R"(<objects><obj class="PointCode" h="1"><p id="1">K</p></obj></objects>)", env.Get()), S_OK);
  // Property 20 points to the code and 48 to the point, the same links PointCode 12 has in the job
  // text.
  ASSERT_EQ(extra.Object(1)->set_Object(20, Obj(4), 0, nullptr, -1), S_OK);
  ASSERT_EQ(extra.Object(1)->set_Object(48, Obj(10), 0, nullptr, -1), S_OK);
  TComObject<RejectOne>* filter = nullptr;
  ASSERT_EQ(TComObject<RejectOne>::Create(&filter), S_OK);
  // Adopt takes over the reference that came with Create, so the filter is released once when
  // `held` goes.
  auto held = ComPtr<TComObject<RejectOne>>::Adopt(filter);
  // Control itself is rejected, not P1. A layer that is not written takes no points, so P1 is
  // still free when Topo looks for points by code.
  filter->rejected = Obj(2);
  const std::string path = folder.File("r.kml");
  ASSERT_EQ(NewSession(path, nullptr, filter)->RunExport(), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("<![CDATA[Control]]>"), std::string::npos);
  // With Control gone there is only one Points folder, so both points are found under the plain
  // name, without "(#2)".
  const auto gdal = GdalFeatures(path);
  EXPECT_TRUE(Has(gdal, "KML|Points|P1|POINT Z (139.613837 35.160875 70.1535)|"));
  EXPECT_TRUE(Has(gdal, "KML|Points|P2|POINT Z (139.624302 35.132066 75.8027)|"));
  // Taken down here, while the job's objects that the entry refers to still exist.
  extra.DestroyAll();
}

TEST_F(CadExportTest, ProgressOfThreeLayersPassesThroughTheRangeInForce) {
  Load(R"(<objects>
    <obj class="Job" h="1"><p id="1">j.kvp</p></obj>
    <obj class="Layer" h="2"><p id="1">A</p><p id="3">1</p><ref id="50" h="1"/></obj>
    <obj class="Layer" h="3"><p id="1">B</p><p id="3">1</p><ref id="50" h="1"/></obj>
    <obj class="Layer" h="4"><p id="1">C</p><p id="3">1</p><ref id="50" h="1"/></obj>
  </objects>)");
  auto session = NewSession(folder.File("p.kml"));
  ASSERT_EQ(session->RunExport(), S_OK);
  // The layers are empty, so the values come from the ranges alone. Each layer gets 20 of the 60
  // between 20 and 80, and its object kinds start 4 apart: 24, 28, 32 and 36 in the first layer,
  // 44 to 56 in the second. The list never goes down, though a value may repeat.
  const std::vector<uint16_t> expected = {1,  2,  3,  4,  5,  6,  7,  10, 15, 20, 20, 24, 28, 32, 36,
                                          37, 40, 44, 48, 52, 56, 58, 60, 64, 68, 72, 76, 79, 79};
  EXPECT_EQ(session->progress, expected);
}

// Every stop leaves no file. Its result: before the writer, and between a
// layer's surfaces and its contour lines, the result of the steps before
// the writer (S_OK); anywhere else in the writer S_FALSE. The first layer
// spans 20 to 50: lines from 26, roads from 32, surfaces from 38, contour
// lines from 44.
TEST_F(TwoLayerJob, AStopLeavesNoFileAndAnswersAsWhereItCame) {
  const std::string path = folder.File("s.kml");
  // The second layer spans 50 to 80 in steps of 6, so its surfaces start at 68. That is the
  // counterpart of 38 in the first layer and gives the same S_OK.
  const struct {
    int at;
    HRESULT result;
  } cases[] = {{7, S_OK}, {15, S_FALSE}, {26, S_FALSE}, {32, S_FALSE}, {38, S_OK}, {44, S_FALSE}, {68, S_OK}};
  for (const auto& c : cases) {
    // Each case needs a fresh session, as a stopped one keeps its stop value and the state of its
    // run.
    auto session = NewSession(path);
    session->stop_at = c.at;
    EXPECT_EQ(session->RunExport(), c.result) << "stopped at " << c.at;
    // Checked for S_OK too: that result alone does not tell the caller that a file was written.
    EXPECT_FALSE(std::filesystem::exists(path)) << "stopped at " << c.at;
  }
}

TEST_F(TwoLayerJob, AFailedSaveIsTheRunsFailureAndLeavesNoFile) {
  // Three ways to fail: a folder that does not exist, a file name far beyond what file systems
  // allow, and a folder without write permission.
  EXPECT_TRUE(FAILED(Export(folder.File("no/such/folder/x.kml"))));
  const std::string long_path = folder.File(std::string(5000, 'n') + ".kml");
  EXPECT_TRUE(FAILED(Export(long_path)));
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const HRESULT hr = Export(folder.File("ro.kml"));
  // Permissions are restored before anything is checked, so the folder can be cleaned up whatever
  // the outcome.
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
  // Root ignores permission bits and may well succeed, so both checks only bind other users.
  if (geteuid() != 0) EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(std::filesystem::exists(folder.File("ro.kml")) && geteuid() != 0);
}

TEST_F(TwoLayerJob, HostileNamesGiveAValidFileThatReadsBack) {
  // "]]>" would end a CDATA section, \x01 is not allowed in XML 1.0, and ED A0 80 is a surrogate
  // encoded as UTF-8, which is invalid. The literal is split because a hex escape would swallow
  // the following c or d.
  ASSERT_EQ(Obj(10)->set_Value(1, Text("a]]>b\x01" "c\xED\xA0\x80" "d"), 0, 0, nullptr), S_OK);
  ASSERT_EQ(Obj(2)->set_Value(1, Text("<Layer & \"1\">"), 0, 0, nullptr), S_OK);
  const std::string path = folder.File("x.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const auto gdal = GdalFeatures(path);
  // The brackets survive unchanged, while the control character and the surrogate are dropped.
  EXPECT_TRUE(Has(gdal, "KML|Points|a]]>bcd|POINT Z (139.613837 35.160875 70.1535)|"));
  EXPECT_TRUE(Has(gdal, "LIBKML|<Layer & \"1\">|#layer|0|"));
}

// Each point has one bad coordinate, a NaN latitude or an infinite longitude, and a good height.
// One bad value must be enough to leave the point out.
TEST_F(TwoLayerJob, APointWithoutAFinitePositionIsLeftOut) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  Place(10, kNan, 139.6, 70);
  Place(11, 35.1, std::numeric_limits<double>::infinity(), 70);
  const std::string path = folder.File("n.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
  EXPECT_EQ(Count(text, "<Placemark>"), 0u);
}

TEST_F(TwoLayerJob, ABareFileNamePutsTheIconsInTheCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back before the first ASSERT,
  // which could otherwise leave the test with the folder changed.
  const auto was = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const HRESULT hr = Export("bare.kml");
  std::filesystem::current_path(was);
  ASSERT_EQ(hr, S_OK);
  EXPECT_TRUE(std::filesystem::exists(folder.File("bare.kml")));
  // Without a folder in the file name the icon still has to land beside the KML file.
  EXPECT_TRUE(std::filesystem::exists(folder.File("1.png")));
  EXPECT_TRUE(SchemaAccepts(folder.File("bare.kml")));
}

}  // namespace

#include "platform/host/host_environment.h"

namespace {

// As the host runs it: a project environment serving the job, and the
// object filter the environment serves when the run is given none.
TEST_F(TwoLayerJob, AProjectEnvironmentGivesTheJobAndItsServedFilter) {
  ComPtr<IUnknown> root, project_env;
  // The project environment is built on the host environment and given the job object, which the
  // session later finds through it.
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), Obj(1), &project_env), S_OK);
  TComObject<RejectOne>* filter = nullptr;
  ASSERT_EQ(TComObject<RejectOne>::Create(&filter), S_OK);
  auto held = ComPtr<TComObject<RejectOne>>::Adopt(filter);
  filter->rejected = Obj(11);
  // The filter is registered with the environment only. The session below is made without one, so
  // P2 can be missing only if the run asks the environment.
  ASSERT_EQ(KVCoSetObjectFilterService(project_env.Get(), filter), S_OK);
  const std::string path = folder.File("env.kml");
  auto session = NewSession(path);
  TFilterSessionArgs args;
  args.file_name = path;
  args.environment = project_env;
  // Replaces the arguments NewSession set up, so the file name has to be given again with the
  // environment.
  session->SetFilterArguments(args);
  ASSERT_EQ(session->RunExport(), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  const std::string text = ReadFile(path);
  EXPECT_NE(text.find("<![CDATA[Korvel Tools CAD View (Site 4)]]>"), std::string::npos) << "the job itself";
  EXPECT_NE(text.find("<![CDATA[P1]]>"), std::string::npos);
  EXPECT_EQ(text.find("<![CDATA[P2]]>"), std::string::npos) << "the served filter rejects P2";
}

}  // namespace

namespace {

TEST_F(TwoLayerJob, PointsMarkedNotExportedAreLeftOutAndAJobWithoutLayersGivesAnEmptyDocument) {
  // Property 114 is the "not exported" mark. It takes P1 out although its layer is written, and P2
  // shows that the mark works point by point.
  ASSERT_EQ(Obj(10)->set_Value(114, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr), S_OK);
  const std::string path = folder.File("kept.kml");
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  std::string text = ReadFile(path);
  EXPECT_EQ(text.find("<![CDATA[P1]]>"), std::string::npos);
  EXPECT_NE(text.find("<![CDATA[P2]]>"), std::string::npos);

  // Without layers: the Document's name and description only.
  for (uint32_t layer : {2u, 3u}) TComPropertyObject(Obj(layer)).destroy(false, nullptr);
  // The same path is used again, so the second export has to replace the first file's content.
  ASSERT_EQ(Export(path), S_OK);
  EXPECT_TRUE(SchemaAccepts(path));
  text = ReadFile(path);
  EXPECT_EQ(text.find("<Folder>"), std::string::npos);
  // The closing Document tag directly after the description shows that nothing else follows it.
  EXPECT_NE(text.find("<description><![CDATA[Exported data from Korvel Tools CAD View]]></description></Document>"),
            std::string::npos);
}

}  // namespace
