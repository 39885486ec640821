#include <gtest/gtest.h>

#include "platform/host/insert/insert_functions.h"
#include "platform/host/objects/tests/host_test_support.h"

namespace {

// A job (1) with objects of many kinds, a project (100) with its layer "0"
// and the record (200) the project keeps for the job.
const char kJobAndProject[] = R"(<objects>
  <obj class="Job" h="1"><p id="1">/jobs/east.job</p></obj>
  <obj class="Layer" h="2"><p id="1">0</p><ref id="50" h="1"/></obj>
  <obj class="Layer" h="3"><p id="1">Fences</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="4"><p id="1">P1</p><ref id="50" h="1"/><ref id="64" h="2"/></obj>
  <obj class="Point" h="5"><p id="1">P2</p><ref id="50" h="1"/><ref id="64" h="3"/></obj>
  <obj class="GpsOccupation" h="6"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="StaticVector" h="7"><ref id="50" h="1"/></obj>
  <obj class="AutoTopoObservation" h="8"><ref id="50" h="1"/></obj>
  <obj class="TsOccupation" h="9"><ref id="50" h="1"/></obj>
  <obj class="LevelRun" h="10"><ref id="50" h="1"/></obj>
  <obj class="TapeRefLine" h="11"><ref id="50" h="1"/></obj>
  <obj class="Code" h="12"><p id="1">FENCE</p><ref id="50" h="1"/></obj>
  <obj class="Surface" h="13"><ref id="50" h="1"/></obj>
  <obj class="Road" h="14"><ref id="50" h="1"/></obj>
  <obj class="Line" h="15"><ref id="50" h="1"/></obj>
  <obj class="StakedRecord" h="16"><ref id="50" h="1"/></obj>
  <obj class="Image" h="17"><ref id="50" h="1"/></obj>
  <obj class="Stereopair" h="18"><ref id="50" h="1"/></obj>
  <obj class="Inverse" h="19"><ref id="50" h="1"/></obj>
  <obj class="RoadHal" h="20"><ref id="50" h="1"/></obj>
  <obj class="ScanSession" h="21"><ref id="50" h="1"/></obj>
  <obj class="Project" h="100"/>
  <obj class="Layer" h="101"><p id="1">0</p><ref id="50" h="100"/></obj>
  <obj class="SourceRecord" h="200"><p id="1">/jobs/east.job</p><ref id="50" h="100"/></obj>
</objects>
)";

struct InsertFunctionsTest : HostModelTest {
  void SetUp() override {
    ASSERT_EQ(fixture.Load(kJobAndProject, env.Get()), S_OK) << fixture.Error();
    job = fixture.Object(1);
    project = fixture.Object(100);
    record = fixture.Object(200);
    ASSERT_EQ(ctx.Init("Insert", env.Get(), true), S_OK);
  }
  void TearDown() override { ctx.Release(true, false); }

  // Every function in the order a merge calls them.
  void InsertAll() {
    IPropertyObject *p = project, *j = job, *r = record;
    const uint32_t flags = 6;
    const HRESULT results[] = {
        InsertPPGPS(p, j, r),          InsertRTKAndImportGPS(p, j, r), InsertTSObs(p, j, r),
        InsertDLObs(p, j, r),          InsertTapeObs(p, j, r),         InsertCodesAndAttributes(p, j, r),
        InsertScanSessions(p, j, r),   InsertSurfaces(p, j, r, flags), InsertRoadHALs(p, j, r, flags),
        InsertRoadVALs(p, j, r, flags), InsertRoadXSects(p, j, r, flags), InsertRoads(p, j, r, flags),
        InsertXSTemplates(p, j, r, flags), InsertLines(p, j, r),      InsertPoints(p, j, r, true),
        InsertStakedPoints(p, j),      InsertCoGoObjects(p, j, r, flags), InsertLayers(p, j),
        InsertImages(p, j, r),         InsertStereopairs(p, j, r)};
    for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
  }
  uint32_t MemberCount(IPropertyObject* owner) {
    ComPtr<IPropertyObjectSet> members;
    owner->get_Members(kPropOwner, nullptr, &members);
    return members ? members->count() : 0;
  }

  IPropertyObject* job = nullptr;
  IPropertyObject* project = nullptr;
  IPropertyObject* record = nullptr;
  POExecutionContext ctx;
};

TEST_F(InsertFunctionsTest, EveryKindLeavesTheJobForTheProject) {
  InsertAll();
  EXPECT_EQ(MemberCount(job), 0u);
  for (uint32_t h = 3; h <= 21; ++h)
    EXPECT_EQ(ObjectAt(fixture.Object(h), kPropOwner).Get(), project) << "handle " << h;
}

TEST_F(InsertFunctionsTest, MovedDataNamesTheRecordAsItsSource) {
  InsertAll();
  for (uint32_t h : {4u, 5u, 6u, 7u, 8u, 9u})
    EXPECT_EQ(ObjectAt(fixture.Object(h), 51).Get(), record) << "handle " << h;
  EXPECT_EQ(TextAt(fixture.Object(4), 51), "/jobs/east.job");
}

TEST_F(InsertFunctionsTest, LayerOfAKnownNameJoinsTheProjectsLayer) {
  InsertAll();
  IPropertyObject* zero = fixture.Object(101);
  EXPECT_EQ(ObjectAt(fixture.Object(4), 64).Get(), zero) << "P1 was on the job's layer 0";
  EXPECT_EQ(fixture.Object(2)->GetMapObject()->IsDestroyed(), true);
  EXPECT_EQ(ObjectAt(fixture.Object(5), 64).Get(), fixture.Object(3)) << "a new layer comes as it is";
  ComPtr<IPropertyObjectSet> layers;
  project->get_Members(kPropOwner, &CLSID_HostLayer, &layers);
  EXPECT_EQ(KeysOf(layers.Get()), (std::vector<YString>{"0", "Fences"}));
}

TEST_F(InsertFunctionsTest, TheMoveIsOneUndoableStep) {
  InsertAll();
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(MemberCount(job), 20u);
  EXPECT_EQ(ObjectAt(fixture.Object(4), 64).Get(), fixture.Object(2));
  EXPECT_FALSE(fixture.Object(2)->GetMapObject()->IsDestroyed());
  EXPECT_FALSE(ObjectAt(fixture.Object(4), 51));
}

TEST_F(InsertFunctionsTest, StepsWithoutARecordLeaveTheSourceAlone) {
  EXPECT_EQ(InsertPoints(project, job, nullptr, true), S_OK);
  EXPECT_EQ(ObjectAt(fixture.Object(4), kPropOwner).Get(), project);
  EXPECT_FALSE(ObjectAt(fixture.Object(4), 51));
}

// Two occupations of one RINEX file and one of another, each with its
// file's record and raw data, and an occupation whose record lost its text.
const char kOccupationsWithRawData[] = R"(<objects>
  <obj class="Job" h="1"><p id="1">/jobs/field.kvp</p></obj>
  <obj class="SourceRecord" h="2"><p id="1">07590920.05o</p><p id="2">RINEX text</p><ref id="50" h="1"/></obj>
  <obj class="SourceRecord" h="3"><p id="1">30400920.05o</p><p id="2">RINEX text</p><ref id="50" h="1"/></obj>
  <obj class="SourceRecord" h="4"><p id="1">old.05o</p><ref id="50" h="1"/></obj>
  <obj class="GpsOccupation" h="5"><p id="1">0759 a</p><ref id="50" h="1"/><ref id="51" h="2"/></obj>
  <obj class="GpsOccupation" h="6"><p id="1">0759 b</p><ref id="50" h="1"/><ref id="51" h="2"/></obj>
  <obj class="GpsOccupation" h="7"><p id="1">3040</p><ref id="50" h="1"/><ref id="51" h="3"/></obj>
  <obj class="GpsOccupation" h="8"><p id="1">old</p><ref id="50" h="1"/><ref id="51" h="4"/></obj>
  <obj class="Project" h="100"/>
  <obj class="SourceRecord" h="200"><p id="1">/jobs/field.kvp</p><ref id="50" h="100"/></obj>
</objects>
)";

// An occupation reads its epochs from its file's record: it keeps the
// record, which moves into the project once, and back with the undo.
struct InsertRawData : HostModelTest {};

TEST_F(InsertRawData, AnOccupationKeepsItsFilesRecordWhichComesAlong) {
  ASSERT_EQ(fixture.Load(kOccupationsWithRawData, env.Get()), S_OK) << fixture.Error();
  IPropertyObject* const project = fixture.Object(100);
  IPropertyObject* const record = fixture.Object(200);
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Insert", env.Get(), true), S_OK);
  EXPECT_EQ(InsertPPGPS(project, fixture.Object(1), record), S_OK);
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  for (const auto& [occupation, file] : {std::pair{5u, 2u}, {6u, 2u}, {7u, 3u}}) {
    EXPECT_EQ(ObjectAt(fixture.Object(occupation), 51).Get(), fixture.Object(file)) << "handle " << occupation;
    EXPECT_EQ(ObjectAt(fixture.Object(file), kPropOwner).Get(), project) << "handle " << file;
  }
  // A record without raw data is no file an occupation reads.
  EXPECT_EQ(ObjectAt(fixture.Object(8), 51).Get(), record);
  EXPECT_EQ(ObjectAt(fixture.Object(4), kPropOwner).Get(), fixture.Object(1));

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  for (uint32_t h : {2u, 3u, 5u, 6u, 7u, 8u})
    EXPECT_EQ(ObjectAt(fixture.Object(h), kPropOwner).Get(), fixture.Object(1)) << "handle " << h;
  EXPECT_EQ(ObjectAt(fixture.Object(8), 51).Get(), fixture.Object(4));
}

TEST_F(InsertFunctionsTest, RefusesMissingOrSameObjects) {
  EXPECT_EQ(InsertPoints(nullptr, job, record, true), E_POINTER);
  EXPECT_EQ(InsertLayers(project, nullptr), E_POINTER);
  EXPECT_EQ(InsertPoints(job, job, record, true), E_INVALIDARG);
  EXPECT_EQ(PrepareInsertPoints(project, job, 0x1000A000, env.Get(), 6), S_OK);
  EXPECT_EQ(PrepareInsertPoints(project, nullptr, 0x1000A000, env.Get(), 6), E_POINTER);
}

}  // namespace
