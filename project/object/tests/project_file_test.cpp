// The project file: what a save writes, what a load reads back, and when
// the job moves to another file.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/geo/geo_coord_point.h"
#include "platform/storage/storage.h"
#include "project/handles/project_streams.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

constexpr GUID kFieldFile = MakeGuid("11111111-2222-3333-4444-555555555555");

class ProjectFile : public ProjectModuleTest {
 protected:
  static ComPtr<IPersistFile> File(IPropertyObject* project) { return As<IPersistFile>(project); }
  static void ReplaceStream(const std::string& path, const char16_t* name, const std::vector<uint8_t>& bytes) {
    ComPtr<IStorage> storage;
    std::u16string wide = Wide(path);
    ASSERT_EQ(StgOpenStorage(wide.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                             nullptr, 0, &storage),
              S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &stream), S_OK);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    stream.Reset();
    ASSERT_EQ(storage->Commit(STGC_OVERWRITE), S_OK);
  }
  static YString CurFile(IPropertyObject* project) {
    LPOLESTR name = nullptr;
    EXPECT_EQ(File(project)->GetCurFile(&name), S_OK);
    YString text = name != nullptr ? Utf16ToUtf8(name) : YString();
    CoTaskMemFree(name);
    return text;
  }
};

TEST_F(ProjectFile, AJobRoundTripsThroughARealFile) {
  ComPtr<IPropertyObject> project = NewProject();
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Bridge survey"), S_OK);
  ComPtr<IPropertyObject> layer = NewOwned(CLSID_HostLayer, project.Get(), "Roads");
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  ComPtr<IPropertyObject> p2 = NewOwned(CLSID_HostPoint, project.Get(), "P2");
  ASSERT_EQ(As<ISrcHandle2ObjectMap>(project.Get())->SetObjectSrcHandle(&kFieldFile, 7, p2.Get()), S_OK);
  const std::string path = Path("bridge.kvp");
  const std::u16string wide = Wide(path);

  PostLog log;
  {
    Listening listening(project.Get(), &log);
    ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 1), S_OK);
  }
  EXPECT_EQ(log.Count(kPostJobSaved), 1);
  EXPECT_EQ(CurFile(project.Get()), path);
  // The open job holds its file exclusively until it closes.
  ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);

  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "Bridge survey");
  EXPECT_EQ(Text(loaded.Get(), kJobKind), "Korvel Tools Job");
  EXPECT_EQ(Text(loaded.Get(), kJobFileName), path);
  ComPtr<IPropertyObjectSet> points;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostPoint, &points), S_OK);
  EXPECT_EQ(points->count(), 2u);
  ComPtr<IPropertyObject> bound;
  ASSERT_EQ(As<ISrcHandle2ObjectMap>(loaded.Get())->GetObjectBySrcHandle(&kFieldFile, 7, &bound), S_OK);
  EXPECT_EQ(Text(bound.Get(), 1), "P2");

  // What every job needs: its localization and the default layer.
  ComPtr<IPropertyObject> localization = Object(loaded.Get(), kJobLocalization);
  ASSERT_TRUE(localization);
  EXPECT_EQ(Text(localization.Get(), 1), "Localization");
  ComPtr<IPropertyObjectSet> layers;
  ASSERT_EQ(loaded->get_Members(kJobLayers, nullptr, &layers), S_OK);
  ComPtr<IPropertyObject> zero;
  ASSERT_EQ(layers->find_by_key(TBinValue<YString>(YString("0")), &zero), S_OK);
  EXPECT_EQ(Object(zero.Get(), 50).Get(), loaded.Get());
  TBinValue<uint8_t> current;
  ASSERT_EQ(zero->get_Value(kLayerCurrent, &current, 0), S_OK);
  EXPECT_EQ(current.Get(), 1u);
  EXPECT_EQ(layers->count(), 2u);
  for (IPropertyObjectSet* set : {points.Get(), layers.Get()})
    for (uint32_t i = 0; i < set->count(); ++i) {
      ComPtr<IPropertyObject> o;
      set->get_at(i, &o);
      made_.push_back(o);
    }
  made_.push_back(localization);
}

// A file of an older job (see tests/data/SOURCE.txt): its layers are of the
// superseded layer class, its fence a string of points.
TEST_F(ProjectFile, AnOlderJobsLayersAndStringsAreReadAsLayersAndLines) {
  const std::string path = std::string(KV_PROJECT_OBJECT_TEST_DATA) + "/older-layers-and-strings.kvp";
  const std::u16string wide = Wide(path);
  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  ComPtr<IPropertyObjectSet> members;
  ASSERT_EQ(loaded->get_Members(kJobMembers, nullptr, &members), S_OK);
  for (uint32_t i = 0; i < members->count(); ++i) {
    ComPtr<IPropertyObject> o;
    members->get_at(i, &o);
    made_.push_back(o);
  }
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "Fence line survey");

  // The old layers are layers now: the old "0" is the job's default layer.
  ComPtr<IPropertyObjectSet> old_layers, layers;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostLayerV1, &old_layers), S_OK);
  EXPECT_EQ(old_layers->count(), 0u);
  ASSERT_EQ(loaded->get_Members(kJobLayers, nullptr, &layers), S_OK);
  ASSERT_EQ(layers->count(), 2u);
  ComPtr<IPropertyObject> zero, fences;
  ASSERT_EQ(layers->find_by_key(TStoredBinValue::Text("0"), &zero), S_OK);
  ASSERT_EQ(layers->find_by_key(TStoredBinValue::Text("Fences"), &fences), S_OK);
  EXPECT_EQ(fences->is_GUID(CLSID_HostLayer), S_OK);
  uint8_t current = 0, shown = 1;
  uint32_t colour = 0;
  ASSERT_EQ(zero->get_Value_raw(kLayerCurrent, &current, 0), S_OK);
  EXPECT_EQ(current, 1u);
  ASSERT_EQ(fences->get_Value_raw(3, &shown, 0), S_OK);
  ASSERT_EQ(fences->get_Value_raw(9, &colour, 0), S_OK);
  EXPECT_EQ(shown, 0u);
  EXPECT_EQ(colour, 0x00A000u);

  ComPtr<IPropertyObjectSet> points;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostPoint, &points), S_OK);
  ComPtr<IPropertyObject> p1;
  ASSERT_EQ(points->find_by_key(TStoredBinValue::Text("P1"), &p1), S_OK);
  EXPECT_EQ(Object(p1.Get(), 64).Get(), fences.Get()) << "the point's layer link follows its layer";

  // The string is a line over the same points, in their order.
  ComPtr<IPropertyObjectSet> strings, lines;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostPointString, &strings), S_OK);
  EXPECT_EQ(strings->count(), 0u);
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostLine, &lines), S_OK);
  ASSERT_EQ(lines->count(), 1u);
  ComPtr<IPropertyObject> line;
  lines->get_at(0, &line);
  made_.push_back(line);
  EXPECT_EQ(Text(line.Get(), 1), "Fence");
  EXPECT_EQ(Object(line.Get(), 64).Get(), fences.Get());
  ComPtr<IPropertyObjectSet> vertices;
  ASSERT_EQ(line->get_Members(30, &CLSID_HostLineVertex, &vertices), S_OK);
  std::vector<YString> order;
  for (uint32_t i = 0; i < vertices->count(); ++i) {
    ComPtr<IPropertyObject> vertex;
    vertices->get_at(i, &vertex);
    made_.push_back(vertex);
    order.push_back(Text(Object(vertex.Get(), 55).Get(), 1));
  }
  EXPECT_EQ(order, (std::vector<YString>{"P1", "P2", "P3"}));
  made_.push_back(Object(loaded.Get(), kJobLocalization));
}

TEST_F(ProjectFile, PointsKeepTheirPositionsThroughTheFile) {
  // On WGS84 in decimal degrees, and an Earth-centred one without a system.
  ComPtr<IPropertyObjectSet> datums;
  ComPtr<IPropertyObject> wgs84;
  ASSERT_EQ(KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums), S_OK);
  ASSERT_EQ(datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84), S_OK);
  GeoCoordPoint station(As<IGeoCoordSystem>(wgs84.Get()).Get(), 0.6136730, 2.4367820, 70.1535,
                        geo::kGeodeticComplete);
  station.ConvertToAngularUnit(geo::kAngleDecimalDegrees);
  const GeoCoordPoint centred(nullptr, -3976219.5082, 3382372.5671, 3652512.9849, geo::kCartesianComplete);
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "0759");
  ComPtr<IPropertyObject> p2 = NewOwned(CLSID_HostPoint, project.Get(), "XYZ");
  NewOwned(CLSID_HostPoint, project.Get(), "NONE");
  ASSERT_EQ(As<IGeoCoordPoint>(p1.Get())->WriteCoordPoint(station), S_OK);
  ASSERT_EQ(As<IGeoCoordPoint>(p2.Get())->WriteCoordPoint(centred), S_OK);
  const std::u16string wide = Wide(Path("stations.kvp"));
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);

  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  ComPtr<IPropertyObjectSet> points;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostPoint, &points), S_OK);
  for (uint32_t i = 0; i < points->count(); ++i) {
    ComPtr<IPropertyObject> point;
    points->get_at(i, &point);
    made_.push_back(point);
  }
  ComPtr<IPropertyObject> back1, back2, back3;
  ASSERT_EQ(points->find_by_key(TStoredBinValue::Text("0759"), &back1), S_OK);
  ASSERT_EQ(points->find_by_key(TStoredBinValue::Text("XYZ"), &back2), S_OK);
  ASSERT_EQ(points->find_by_key(TStoredBinValue::Text("NONE"), &back3), S_OK);
  struct Case {
    IPropertyObject* point;
    const GeoCoordPoint* written;
  } cases[] = {{back1.Get(), &station}, {back2.Get(), &centred}};
  for (const Case& c : cases) {
    GeoCoordPoint read;
    ASSERT_EQ(As<IGeoCoordPoint>(c.point)->ReadCoordPoint(0, &read), S_OK) << Text(c.point, 1);
    EXPECT_EQ(read.GetFlags(), c.written->GetFlags());
    EXPECT_EQ(read.GetAngularUnit(), c.written->GetAngularUnit());
    EXPECT_EQ(read.GetSystem(), c.written->GetSystem()) << "the datum is bound again by its name";
    for (int d = 0; d < GeoCoordPoint::kDirections; ++d) {
      EXPECT_EQ(read.GetCoord(d), c.written->GetCoord(d)) << Text(c.point, 1) << " " << d;
      EXPECT_EQ(read.GetCoordFlags(d), c.written->GetCoordFlags(d));
    }
  }
  GeoCoordPoint none;
  EXPECT_EQ(As<IGeoCoordPoint>(back3.Get())->ReadCoordPoint(0, &none), S_FALSE);
  EXPECT_EQ(none.GetPresent(), 0u);
}

TEST_F(ProjectFile, ChangedObjectMasksComeBackFromTheFileAndGoBackIntoIt) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  const std::string path = Path("masks.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  uint32_t handle = 0;
  ASSERT_EQ(As<IObjectHandleMap>(project.Get())->GetHandleByObject(p1.Get(), 0, 0, &handle), S_OK);
  // A mask for the point, as a peer's changes leave it in the file.
  const TEventsMask mask{1, 16, -3};
  std::vector<uint8_t> entry(4 + 24 + 4, 0);
  std::memcpy(entry.data(), &handle, 4);
  std::memcpy(entry.data() + 4, &mask, 24);
  ReplaceStream(path, kChangedObjectsStream, entry);

  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  ComPtr<IPropertyObjectSet> points;
  ASSERT_EQ(loaded->get_Members(kJobMembers, &CLSID_HostPoint, &points), S_OK);
  ASSERT_EQ(points->count(), 1u);
  ComPtr<IPropertyObject> point;
  points->get_at(0, &point);
  made_.push_back(point);
  TEventsMask* read = As<IObjWithEventsMaskMap>(loaded.Get())->GetObjectEventsMask(point.Get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read, mask);

  const std::string again = Path("masks-again.kvp");
  const std::u16string again_wide = Wide(again);
  ASSERT_EQ(File(loaded.Get())->Save(again_wide.c_str(), 0), S_OK);
  uint32_t new_handle = 0;
  ASSERT_EQ(As<IObjectHandleMap>(loaded.Get())->GetHandleByObject(point.Get(), 0, 0, &new_handle), S_OK);
  std::memcpy(entry.data(), &new_handle, 4);
  EXPECT_EQ(StreamBytes(again, kChangedObjectsStream), entry);
}

TEST_F(ProjectFile, AnEmptyJobWritesOnlyTheEndMarkersOfItsStreams) {
  ComPtr<IPropertyObject> project = NewProject();
  const std::string path = Path("empty.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  EXPECT_EQ(StreamBytes(path, kSourceHandlesStream), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(StreamBytes(path, kChangedObjectsStream), std::vector<uint8_t>(4, 0));
}

TEST_F(ProjectFile, ANullSourceIdIsNeverWrittenSoLaterGroupsSurvive) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  ComPtr<IPropertyObject> p2 = NewOwned(CLSID_HostPoint, project.Get(), "P2");
  ComPtr<ISrcHandle2ObjectMap> map = As<ISrcHandle2ObjectMap>(project.Get());
  ASSERT_EQ(map->SetObjectSrcHandle(&GUID_NULL, 1, p1.Get()), S_OK);
  ASSERT_EQ(map->SetObjectSrcHandle(&kFieldFile, 2, p2.Get()), S_OK);
  const std::string path = Path("null-source.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  std::vector<uint8_t> bytes = StreamBytes(path, kSourceHandlesStream);
  ASSERT_EQ(bytes.size(), 16u + 8u + 8u + 16u);
  EXPECT_EQ(std::memcmp(bytes.data(), &kFieldFile, 16), 0);

  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  ComPtr<IPropertyObject> bound;
  ASSERT_EQ(As<ISrcHandle2ObjectMap>(loaded.Get())->GetObjectBySrcHandle(&kFieldFile, 2, &bound), S_OK);
  EXPECT_EQ(Text(bound.Get(), 1), "P2");
  made_.push_back(bound);
}

TEST_F(ProjectFile, SavingUnderTheSameNameReusesTheFileAnotherCaseMakesANewOne) {
  ComPtr<IPropertyObject> project = NewProject();
  const std::string path = Path("job.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 1), S_OK);
  ASSERT_EQ(SetText(project.Get(), kJobComment, "second"), S_OK);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 1), S_OK);
  const std::string other = Path("JOB.kvp");
  EXPECT_FALSE(std::filesystem::exists(other));
  const std::u16string other_wide = Wide(other);
  ASSERT_EQ(File(project.Get())->Save(other_wide.c_str(), 1), S_OK);
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_EQ(CurFile(project.Get()), other);
  ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);

  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "second");
}

TEST_F(ProjectFile, ACopySavedWithoutRememberingLeavesTheJobOnItsFile) {
  ComPtr<IPropertyObject> project = NewProject();
  const std::string path = Path("main.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 1), S_OK);
  const std::string copy = Path("copy.kvp");
  const std::u16string copy_wide = Wide(copy);
  ASSERT_EQ(File(project.Get())->Save(copy_wide.c_str(), 0), S_OK);
  EXPECT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(CurFile(project.Get()), path);
  // The open file is still the one a plain save writes.
  ASSERT_EQ(SetText(project.Get(), kJobComment, "later"), S_OK);
  ASSERT_EQ(File(project.Get())->Save(nullptr, 0), S_OK);
  ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);
  ComPtr<IPropertyObject> loaded = NewProject();
  ASSERT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "later");
}

TEST_F(ProjectFile, AFailedSaveNeitherMovesTheJobNorSaysItWasSaved) {
  ComPtr<IPropertyObject> project = NewProject();
  const std::string path = Path("kept.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 1), S_OK);
  PostLog log;
  Listening listening(project.Get(), &log);
  const std::u16string bad = Wide(Path("no-such-folder/job.kvp"));
  EXPECT_TRUE(FAILED(File(project.Get())->Save(bad.c_str(), 1)));
  EXPECT_EQ(log.Count(kPostJobSaved), 0);
  EXPECT_EQ(CurFile(project.Get()), path);
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-folder")));
}

TEST_F(ProjectFile, LoadAnswersAMissingFileAndOpensANewUnnamedJob) {
  ComPtr<IPropertyObject> project = NewProject();
  const std::u16string missing = Wide(Path("missing.kvp"));
  EXPECT_EQ(File(project.Get())->Load(missing.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), STG_E_FILENOTFOUND);
  EXPECT_EQ(File(project.Get())->Load(nullptr, STGM_CREATE), S_OK);
  EXPECT_TRUE(FAILED(File(project.Get())->Load(nullptr, STGM_READ)));
  CLSID clsid{};
  EXPECT_EQ(File(project.Get())->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_KorvelToolsProject);
  EXPECT_EQ(File(project.Get())->GetClassID(nullptr), E_POINTER);
  EXPECT_EQ(File(project.Get())->GetCurFile(nullptr), E_POINTER);
}

TEST_F(ProjectFile, ADamagedObjectStreamIsReportedEvenThoughTheRestReadsWell) {
  ComPtr<IPropertyObject> project = NewProject();
  ASSERT_EQ(SetText(project.Get(), kJobComment, "kept"), S_OK);
  NewOwned(CLSID_HostPoint, project.Get(), "P1-marker");
  const std::string path = Path("damaged.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  // Spoil the class stream that holds the point; the project streams stay good.
  bool spoiled = false;
  for (int n = 1; n < 10 && !spoiled; ++n) {
    const std::u16string name = u"Class " + std::u16string(1, static_cast<char16_t>(u'0' + n));
    std::vector<uint8_t> bytes = StreamBytes(path, name.c_str());
    const std::string text(bytes.begin(), bytes.end());
    if (text.find("P1-marker") == std::string::npos) continue;
    ReplaceStream(path, name.c_str(), std::vector<uint8_t>(bytes.size(), 0xEE));
    spoiled = true;
  }
  ASSERT_TRUE(spoiled);
  ComPtr<IPropertyObject> loaded = NewProject();
  EXPECT_EQ(File(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), STG_E_DOCFILECORRUPT);
  // What could be read is there, and the job is open on its file.
  EXPECT_EQ(Text(loaded.Get(), kJobComment), "kept");
  EXPECT_EQ(CurFile(loaded.Get()), path);
}

TEST_F(ProjectFile, AnOleReaderSeesBothProjectStreams) {
  // The system's interpreter has the Debian package; another one first in
  // the path may not.
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import olefile' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "python3-olefile is missing";
  ComPtr<IPropertyObject> project = NewProject();
  NewOwned(CLSID_HostPoint, project.Get(), "P1");
  const std::string path = Path("ole.kvp");
  const std::u16string wide = Wide(path);
  ASSERT_EQ(File(project.Get())->Save(wide.c_str(), 0), S_OK);
  const std::string listing = Path("streams.txt");
  const std::string command = python + " -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
                              "[print('/'.join(e), f.get_size('/'.join(e))) for e in f.listdir()]\" '" +
                              path + "' > '" + listing + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(listing);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Source Handles 16"), std::string::npos) << all;
  EXPECT_NE(all.find("Changed Objects 4"), std::string::npos) << all;
  EXPECT_NE(all.find("Object Classes"), std::string::npos) << all;
}

}  // namespace
