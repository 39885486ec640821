// A job read from its file behaves as the job that was saved: its links
// reach objects the file stores after them, its first edits are told and
// undone as any edits are, taking a point away and undoing that leaves job
// and layer as in the job that was never saved, and the read itself is no
// change of anyone's.
#include <algorithm>

#include "platform/geo/geo_coord_point.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

constexpr int32_t kPointLayer = 64;
constexpr int32_t kPointCodesText = 49;
constexpr int32_t kCodeHolder = 48;

class LoadedJob : public ProjectModuleTest {
 protected:
  IOleUndoManager* Manager() { return TEnvironment::From(env_.Get())->GetUndoManager(); }

  // Saves the job, closes it and reads the file into a new project, whose
  // members the test takes apart at its end.
  ComPtr<IPropertyObject> SavedAndLoaded(IPropertyObject* project, const char* name) {
    const std::u16string wide = Wide(Path(name));
    EXPECT_EQ(As<IPersistFile>(project)->Save(wide.c_str(), 0), S_OK);
    EXPECT_EQ(As<IKorvelToolsProject>(project)->Close(), S_OK);
    ComPtr<IPropertyObject> loaded = NewProject();
    EXPECT_EQ(As<IPersistFile>(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
    TakeApartWithTheTest(loaded.Get());
    return loaded;
  }
  void TakeApartWithTheTest(IPropertyObject* project) {
    ComPtr<IPropertyObjectSet> members;
    project->get_Members(kJobMembers, nullptr, &members);
    for (uint32_t i = 0; members && i < members->count(); ++i) {
      ComPtr<IPropertyObject> m;
      members->get_at(i, &m);
      made_.push_back(m);
    }
  }
  static ComPtr<IPropertyObject> Member(IPropertyObject* owner, int32_t id, REFCLSID clsid, const char* name) {
    ComPtr<IPropertyObjectSet> set;
    ComPtr<IPropertyObject> found;
    if (SUCCEEDED(owner->get_Members(id, &clsid, &set)) && set) set->find_by_key(TStoredBinValue::Text(name), &found);
    return found;
  }
  // The names of the members, in their order.
  static std::vector<YString> Names(IPropertyObject* owner, int32_t id, REFCLSID clsid) {
    std::vector<YString> names;
    ComPtr<IPropertyObjectSet> set;
    if (FAILED(owner->get_Members(id, &clsid, &set)) || !set) return names;
    for (uint32_t i = 0; i < set->count(); ++i) {
      ComPtr<IPropertyObject> m;
      set->get_at(i, &m);
      names.push_back(Text(m.Get(), 1));
    }
    return names;
  }
  ComPtr<IPropertyObject> NewCode(IPropertyObject* point, const char* name) {
    ComPtr<IPropertyObject> code = New(CLSID_HostPointCode);
    EXPECT_EQ(SetText(code.Get(), 1, name), S_OK);
    EXPECT_EQ(code->set_Object(kCodeHolder, point, 0, nullptr, -1), S_OK);
    return code;
  }
  static GeoCoordPoint Station() {
    ComPtr<IPropertyObjectSet> datums;
    ComPtr<IPropertyObject> wgs84;
    KVCoGetClassCollection(CLSID_HostDatum, nullptr, &datums);
    if (datums) datums->find_by_key(TStoredBinValue::Text("WGS84"), &wgs84);
    return GeoCoordPoint(As<IGeoCoordSystem>(wgs84.Get()).Get(), 0.6136730, 2.4367820, 70.1535,
                         geo::kGeodeticComplete);
  }
};

TEST_F(LoadedJob, FirstEditsAreToldAndUndoneAsThoseOfAJobBuiltInMemory) {
  ComPtr<IPropertyObject> project = NewProject();
  // The point comes before its layers, so the file stores them after the
  // point that refers to one of them.
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  NewOwned(CLSID_HostLayer, project.Get(), "Roads");
  NewOwned(CLSID_HostLayer, project.Get(), "Walls");
  ASSERT_EQ(SetText(p1.Get(), kPointLayer, "Roads"), S_OK);
  NewCode(p1.Get(), "TREE");
  ComPtr<IPropertyObject> loaded = SavedAndLoaded(project.Get(), "edits.kvp");

  ComPtr<IPropertyObject> point = Member(loaded.Get(), kJobMembers, CLSID_HostPoint, "P1");
  ComPtr<IPropertyObject> roads = Member(loaded.Get(), kJobLayers, CLSID_HostLayer, "Roads");
  ComPtr<IPropertyObject> walls = Member(loaded.Get(), kJobLayers, CLSID_HostLayer, "Walls");
  ASSERT_TRUE(point && roads && walls);
  ComPtr<IPropertyObject> code = Member(point.Get(), kCodeHolder, CLSID_HostPointCode, "TREE");
  ASSERT_TRUE(code);
  EXPECT_EQ(Object(point.Get(), kPointLayer).Get(), roads.Get());
  EXPECT_EQ(Names(roads.Get(), kPointLayer, CLSID_HostPoint), std::vector<YString>{"P1"});
  EXPECT_EQ(Text(point.Get(), kPointCodesText), "TREE");
  EXPECT_EQ(Manager()->GetStepCount(0), 0u) << "reading a file is no step to undo";

  PostLog log;
  {
    Listening listening(point.Get(), &log);
    POExecutionContext ctx;
    ASSERT_EQ(ctx.Init("Edit", env_.Get(), true), S_OK);
    ASSERT_EQ(point->set_Value(1, TStoredBinValue::Text("Q1"), 0, 1, &ctx), S_OK);
    ASSERT_EQ(point->set_Value(kPointLayer, TStoredBinValue::Text("Walls"), 0, 1, &ctx), S_OK);
    ASSERT_EQ(code->set_Value(1, TStoredBinValue::Text("KERB"), 0, 1, &ctx), S_OK);
    ASSERT_EQ(ctx.Release(true, false), S_OK);
  }
  EXPECT_EQ(log.Count(1), 1);
  EXPECT_EQ(log.Count(kPointLayer), 1);
  EXPECT_EQ(log.Count(kPointCodesText), 1) << "a code's new name changes its point's codes";
  EXPECT_EQ(Names(walls.Get(), kPointLayer, CLSID_HostPoint), std::vector<YString>{"Q1"});
  EXPECT_TRUE(Names(roads.Get(), kPointLayer, CLSID_HostPoint).empty());
  EXPECT_EQ(Text(point.Get(), kPointCodesText), "KERB");

  ASSERT_EQ(Manager()->GetStepCount(0), 1u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Text(point.Get(), 1), "P1");
  EXPECT_EQ(Object(point.Get(), kPointLayer).Get(), roads.Get());
  EXPECT_EQ(Names(roads.Get(), kPointLayer, CLSID_HostPoint), std::vector<YString>{"P1"});
  EXPECT_TRUE(Names(walls.Get(), kPointLayer, CLSID_HostPoint).empty());
  EXPECT_EQ(Text(point.Get(), kPointCodesText), "TREE");
}

TEST_F(LoadedJob, APointTakenAwayAndPutBackLeavesJobAndLayerAsInAJobBuiltInMemory) {
  const GeoCoordPoint station = Station();
  auto build = [&] {
    ComPtr<IPropertyObject> project = NewProject();
    NewOwned(CLSID_HostLayer, project.Get(), "Roads");
    for (const char* name : {"P1", "P2", "P3"}) {
      ComPtr<IPropertyObject> p = NewOwned(CLSID_HostPoint, project.Get(), name);
      EXPECT_EQ(SetText(p.Get(), kPointLayer, "Roads"), S_OK);
    }
    ComPtr<IPropertyObject> p2 = Member(project.Get(), kJobMembers, CLSID_HostPoint, "P2");
    EXPECT_EQ(As<IGeoCoordPoint>(p2.Get())->WriteCoordPoint(station), S_OK);
    NewCode(p2.Get(), "TREE");
    return project;
  };
  // The members of job and layer after the point is taken away, and after
  // that is undone.
  struct Orders {
    std::vector<YString> job_after, layer_after, job_undone, layer_undone;
  };
  auto take_away_and_undo = [&](IPropertyObject* job) {
    Orders o;
    ComPtr<IPropertyObject> roads = Member(job, kJobLayers, CLSID_HostLayer, "Roads");
    ComPtr<IPropertyObject> p2 = Member(job, kJobMembers, CLSID_HostPoint, "P2");
    EXPECT_TRUE(roads && p2);
    if (!roads || !p2) return o;
    POExecutionContext ctx;
    EXPECT_EQ(ctx.Init("Delete", env_.Get(), true), S_OK);
    EXPECT_EQ(p2->DestroyObject(1, &ctx), S_OK);
    EXPECT_EQ(ctx.Release(true, false), S_OK);
    o.job_after = Names(job, kJobMembers, CLSID_HostPoint);
    o.layer_after = Names(roads.Get(), kPointLayer, CLSID_HostPoint);
    EXPECT_EQ(Manager()->UndoTo(nullptr), S_OK);
    o.job_undone = Names(job, kJobMembers, CLSID_HostPoint);
    o.layer_undone = Names(roads.Get(), kPointLayer, CLSID_HostPoint);
    EXPECT_EQ(Text(p2.Get(), kPointCodesText), "TREE");
    GeoCoordPoint read;
    EXPECT_EQ(As<IGeoCoordPoint>(p2.Get())->ReadCoordPoint(0, &read), S_OK);
    for (int d = 0; d < GeoCoordPoint::kDirections; ++d) EXPECT_EQ(read.GetCoord(d), station.GetCoord(d)) << d;
    return o;
  };

  ComPtr<IPropertyObject> loaded = SavedAndLoaded(build().Get(), "three.kvp");
  const std::vector<YString> all{"P1", "P2", "P3"};
  ASSERT_EQ(Names(loaded.Get(), kJobMembers, CLSID_HostPoint), all);
  ASSERT_EQ(Names(Member(loaded.Get(), kJobLayers, CLSID_HostLayer, "Roads").Get(), kPointLayer, CLSID_HostPoint), all);
  const Orders from_file = take_away_and_undo(loaded.Get());
  ComPtr<IPropertyObject> in_memory = build();
  const Orders built = take_away_and_undo(in_memory.Get());

  const std::vector<YString> left{"P1", "P3"};
  EXPECT_EQ(from_file.job_after, left);
  EXPECT_EQ(from_file.layer_after, left);
  EXPECT_EQ(from_file.job_undone, built.job_undone);
  EXPECT_EQ(from_file.layer_undone, built.layer_undone);
  std::vector<YString> sorted = from_file.job_undone;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, all) << "undo puts the point back into the job";
  sorted = from_file.layer_undone;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, all) << "and into its layer";
  EXPECT_EQ(As<IKorvelToolsProject>(in_memory.Get())->Close(), S_OK);
}

TEST_F(LoadedJob, AReadInsideAnOpenContextRecordsNothingThere) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IPropertyObject> p1 = NewOwned(CLSID_HostPoint, project.Get(), "P1");
  NewOwned(CLSID_HostLayer, project.Get(), "Roads");
  ASSERT_EQ(SetText(p1.Get(), kPointLayer, "Roads"), S_OK);
  NewCode(p1.Get(), "TREE");
  ASSERT_EQ(As<IGeoCoordPoint>(p1.Get())->WriteCoordPoint(Station()), S_OK);
  const std::u16string wide = Wide(Path("quiet.kvp"));
  ASSERT_EQ(As<IPersistFile>(project.Get())->Save(wide.c_str(), 0), S_OK);
  ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);

  ComPtr<IPropertyObject> loaded = NewProject();
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Open", env_.Get(), true), S_OK);
  ASSERT_EQ(As<IPersistFile>(loaded.Get())->Load(wide.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK);
  TakeApartWithTheTest(loaded.Get());
  EXPECT_EQ(ctx.UnitCount(), 0u);
  for (const CLSID* clsid : {&CLSID_HostPoint, &CLSID_HostLayer, &CLSID_HostPointCode, &CLSID_HostCoordRecord}) {
    ComPtr<IObjectSetEventsMap> events;
    if (SUCCEEDED(ctx.GetEventsMap(clsid, &events)) && events) EXPECT_EQ(events->Count(), 0u);
  }
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  EXPECT_EQ(Manager()->GetStepCount(0), 0u);
  EXPECT_EQ(Text(Member(loaded.Get(), kJobMembers, CLSID_HostPoint, "P1").Get(), kPointCodesText), "TREE");
}

}  // namespace
