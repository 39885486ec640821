#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/objstore/copy_objects.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_object.h"
#include "platform/host/objects/tests/host_storage_round_trip.h"
#include "platform/host/objects/tests/host_test_support.h"

// A ray of a kinematic run keeps its per-point values in its element of the
// run's arrays and reads the run's base and rover; the run's arrays share
// one element count.
TEST_F(HostModelTest, RaysReadAndWriteTheirElementOfTheRunAndShareItsOccupations) {
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  ComPtr<IPropertyObject> base = New(CLSID_HostGpsOccupation);
  ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
  ComPtr<IPropertyObjectSet> run_base;
  ASSERT_EQ(run->get_Members(55, nullptr, &run_base), S_OK);
  run_base->insert(base.Get(), 0, nullptr, -1);
  auto* host_run = static_cast<THostObject*>(run->GetMapObject());
  ASSERT_EQ(host_run->SetValueDims(19, 2, 0, nullptr), S_OK);
  uint32_t n = 0;
  run->get_ValueDims(60, &n);
  EXPECT_EQ(n, 2u) << "one count for every per-point value";
  TStoredBinValue v;
  run->get_Value(60, &v, 1);
  EXPECT_EQ(v.GetType(), kBinNone) << "a point nobody wrote has no solution, not solution 0";

  ray->set_Value(58, Of(kBinUnsigned, uint32_t{1}), 0, 0, nullptr);
  ray->set_Value(19, Of(kBinFloat, 7.5), 0, 0, nullptr);  // its own value before it joins a run
  ray->set_Object(57, run.Get(), 0, nullptr, -1);
  EXPECT_EQ(ray->IsValidProperty(19), S_FALSE) << "the run's element stands for the ray";
  ComPtr<IPropertyObjectSet> ray_base;
  ASSERT_EQ(ray->get_Members(55, nullptr, &ray_base), S_OK);
  ASSERT_EQ(ray_base->count(), 1u);
  ComPtr<IPropertyObject> first;
  ray_base->get_at(0, &first);
  EXPECT_EQ(first.Get(), base.Get());

  POExecutionContext ctx;
  {
    ctx.Init("Solve", env.Get(), true);
    ASSERT_EQ(ray->set_Value(19, Of(kBinFloat, 12.25), 0, 1, &ctx), S_OK);
    ASSERT_EQ(ray->set_Value(60, Of(kBinUnsigned, uint16_t{30}), 0, 1, &ctx), S_OK);
    ASSERT_EQ(ray->set_Value(90, Of(kBinFloat, 0.5f), 0, 1, &ctx), S_OK);  // past the run's end: it grows
    ctx.Release(true, false);
  }
  run->get_Value(19, &v, 1);
  EXPECT_EQ(v.SameAs(Of(kBinFloat, 12.25)), true);
  run->get_Value(19, &v, 0);
  EXPECT_EQ(v.GetType(), kBinNone) << "the other point keeps its element";
  run->get_ValueDims(19, &n);
  EXPECT_EQ(n, 2u);
  ray->get_Value(60, &v, 0);
  EXPECT_EQ(v.SameAs(Of(kBinUnsigned, uint16_t{30})), true);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(ray->IsValidProperty(19), S_FALSE);
  EXPECT_EQ(ray->IsValidProperty(60), S_FALSE);
  ray->set_Object(57, nullptr, 0, nullptr, -1);
  ray->get_Value(19, &v, 0);
  EXPECT_EQ(v.SameAs(Of(kBinFloat, 7.5)), true) << "out of the run, the ray reads its own value again";
}

// A ray's first result goes into an element of its run that held no value;
// undoing it takes that element's value alone, never the points after it.
TEST_F(HostModelTest, UndoingARaysFirstResultKeepsTheOtherPointsOfTheRun) {
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  auto* host_run = static_cast<THostObject*>(run->GetMapObject());
  ASSERT_EQ(host_run->SetValueDims(19, 5, 0, nullptr), S_OK);
  for (int32_t i : {0, 1, 3, 4}) ASSERT_EQ(run->set_Value(19, Of(kBinFloat, 1.0 + i), i, 0, nullptr), S_OK);
  ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
  ray->set_Value(58, Of(kBinUnsigned, uint32_t{2}), 0, 0, nullptr);
  ray->set_Object(57, run.Get(), 0, nullptr, -1);

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Process", env.Get(), true), S_OK);
  ASSERT_EQ(ray->set_Value(19, Of(kBinFloat, 2.5), 0, 1, &ctx), S_OK);
  ctx.Release(true, false);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);

  uint32_t n = 0;
  run->get_ValueDims(19, &n);
  EXPECT_EQ(n, 5u);
  for (int32_t i = 0; i < 5; ++i) {
    TStoredBinValue v;
    run->get_Value(19, &v, i);
    if (i == 2)
      EXPECT_EQ(v.GetType(), kBinNone);
    else
      EXPECT_TRUE(v.SameAs(Of(kBinFloat, 1.0 + i))) << "point " << i;
  }
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  TStoredBinValue again;
  run->get_Value(19, &again, 2);
  EXPECT_TRUE(again.SameAs(Of(kBinFloat, 2.5)));
}

// A builder sizes a run through the property-object interface: every
// per-point value follows, in the caller's context, and undo takes it back.
TEST_F(HostModelTest, ARunIsSizedThroughThePropertyObjectInterface) {
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  const TComPropertyObject wrapped(run.Get());
  ASSERT_EQ(wrapped.set_value_dims(19, 3, false, nullptr), S_OK);  // before the run is in a project
  uint32_t n = 0;
  ASSERT_EQ(run->get_ValueDims(90, &n), S_OK);
  EXPECT_EQ(n, 3u);

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Build", env.Get(), true), S_OK);
  ASSERT_EQ(wrapped.set_value_dims(90, 40, true, &ctx), S_OK);
  ComPtr<IObjectSetEventsMap> map;
  ASSERT_EQ(ctx.GetEventsMap(&CLSID_HostGpsObservation, &map), S_OK);
  map->Reset();
  ASSERT_TRUE(map->IsValid());
  EXPECT_TRUE(map->CurrentMask()->IsEvent(19));
  ctx.Release(true, false);
  run->get_ValueDims(62, &n);
  EXPECT_EQ(n, 40u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  run->get_ValueDims(19, &n);
  EXPECT_EQ(n, 3u);

  // A single value has no element count to set; an unknown property says so.
  EXPECT_EQ(run->set_ValueDims(1, 2, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(run->set_ValueDims(4000, 2, 0, nullptr), KV_E_NO_PROPERTY);
}

namespace {

// A run as the observation builder leaves it: a base occupation on a point,
// a rover without one, one epoch object per element with its point and, for
// a run with base, one ray per element.
struct BuiltRun {
  ComPtr<IPropertyObject> run, base, rover, base_point;
  std::vector<ComPtr<IPropertyObject>> epochs, points, rays;
};

class KinematicRuns : public HostModelTest {
 protected:
  ComPtr<IPropertyObject> Point(const std::string& name) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(1, Text(name.c_str()), 0, 0, nullptr);
    return p;
  }
  static void Join(IPropertyObject* o, int32_t id, IPropertyObject* member) {
    ComPtr<IPropertyObjectSet> set;
    ASSERT_EQ(o->get_Members(id, nullptr, &set), S_OK);
    set->insert(member, 0, nullptr, -1);
  }
  // A run's member: with `loose_members`, made as the observation builder
  // makes it, kept by nothing but its run once the test lets go of it.
  ComPtr<IPropertyObject> Member(REFCLSID clsid) {
    if (!loose_members) return New(clsid);
    ComPtr<IPropertyObject> o;
    EXPECT_EQ(KVCoGetNewObj(clsid, env.Get(), &o), S_OK);
    return o;
  }
  ComPtr<IPropertyObject> Epoch(IPropertyObject* run, uint32_t number, IPropertyObject* point) {
    ComPtr<IPropertyObject> e = Member(CLSID_HostKinematicEpoch);
    e->set_Value(3, Of(kBinUnsigned, number), 0, 0, nullptr);
    e->set_Object(61, run, 0, nullptr, -1);
    if (point != nullptr) e->set_Object(2, point, 0, nullptr, -1);
    return e;
  }
  // `with_base`: a base occupation and rays; else the leading epoch without
  // point that a base-less run starts with.
  BuiltRun Build(const std::string& name, uint32_t elements, bool with_base, IPropertyObject* rover = nullptr) {
    BuiltRun b;
    b.run = New(CLSID_HostKinematicObservation);
    b.rover = rover != nullptr ? ComPtr<IPropertyObject>(rover) : New(CLSID_HostGpsOccupation);
    Join(b.run.Get(), 56, b.rover.Get());
    if (with_base) {
      b.base_point = Point(name + " base");
      b.base = New(CLSID_HostGpsOccupation);
      b.base->set_Object(2, b.base_point.Get(), 0, nullptr, -1);
      Join(b.run.Get(), 55, b.base.Get());
    } else {
      b.epochs.push_back(Epoch(b.run.Get(), 0, nullptr));
    }
    for (uint32_t k = 0; k < elements; ++k) {
      b.points.push_back(Point(name + std::to_string(k + 1)));
      b.epochs.push_back(Epoch(b.run.Get(), k + 1, b.points.back().Get()));
      if (!with_base) continue;
      ComPtr<IPropertyObject> ray = Member(CLSID_HostAutoTopoObservation);
      ray->set_Value(58, Of(kBinUnsigned, k), 0, 0, nullptr);
      ray->set_Object(57, b.run.Get(), 0, nullptr, -1);
      b.rays.push_back(ray);
    }
    return b;
  }
  static std::vector<ComPtr<IPropertyObject>> MembersOf(IPropertyObject* o, int32_t id) {
    std::vector<ComPtr<IPropertyObject>> members;
    ComPtr<IPropertyObjectSet> set;
    if (FAILED(o->get_Members(id, nullptr, &set)) || !set) return members;
    for (uint32_t i = 0; i < set->count(); ++i) {
      ComPtr<IPropertyObject> m;
      set->get_at(i, &m);
      members.push_back(m);
    }
    return members;
  }
  static uint32_t ElementOf(IPropertyObject* o, int32_t id) {
    uint32_t element = 0;
    EXPECT_EQ(o->get_Value_raw(id, &element, 0), S_OK);
    return element;
  }

  bool loose_members = false;
};

// The builder's rays and epoch objects have nothing but their run: the run
// keeps them alive, and a run taken out lets go of them with undo.
TEST_F(KinematicRuns, ARunHoldsItsRaysAndEpochObjectsWhileNothingElseDoes) {
  loose_members = true;
  BuiltRun b = Build("K", 3, true);
  b.rays.clear();
  b.epochs.clear();
  const auto rays = [&] { return MembersOf(b.run.Get(), 57); };
  const auto epochs = [&] { return MembersOf(b.run.Get(), 61); };
  ASSERT_EQ(rays().size(), 3u);
  ASSERT_EQ(epochs().size(), 3u);
  for (const auto& ray : rays()) {
    EXPECT_EQ(ObjectAt(ray.Get(), 57).Get(), b.run.Get());
    EXPECT_EQ(ObjectAt(ray.Get(), 4).Get(), b.points[ElementOf(ray.Get(), 58)].Get()) << "it reads its epoch's point";
    EXPECT_EQ(ObjectAt(ray.Get(), kPropOwner).Get(), nullptr) << "the run holds it, not a job";
  }

  // A copy of the run takes copies of its members along.
  ComPtr<IPropertyObjectSet> source, copies;
  KVCoCreatePropertyObjectSet(nullptr, &source);
  KVCoCreatePropertyObjectSet(nullptr, &copies);
  source->insert(b.run.Get(), 0, nullptr, -1);
  ASSERT_EQ(CopyObjects(copies.Get(), source.Get(), 0, nullptr, nullptr), S_OK);
  ASSERT_EQ(copies->count(), 1u);
  ComPtr<IPropertyObject> copy;
  copies->get_at(0, &copy);
  fixture.Adopt(copy.Get());
  const auto copied_rays = MembersOf(copy.Get(), 57);
  ASSERT_EQ(copied_rays.size(), 3u);
  EXPECT_NE(copied_rays[0].Get(), rays()[0].Get());
  EXPECT_EQ(ObjectAt(copied_rays[0].Get(), 57).Get(), copy.Get());
  EXPECT_EQ(MembersOf(copy.Get(), 61).size(), 3u);
  EXPECT_EQ(rays().size(), 3u) << "the run keeps its own";

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Delete", env.Get(), true), S_OK);
  ASSERT_EQ(b.run->DestroyObject(1, &ctx), S_OK);
  ctx.Release(true, false);
  EXPECT_TRUE(rays().empty()) << "a destroyed run holds none";
  EXPECT_TRUE(epochs().empty());

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  ASSERT_EQ(rays().size(), 3u) << "undo gives the run its members back";
  ASSERT_EQ(epochs().size(), 3u);
  EXPECT_EQ(ElementOf(epochs()[2].Get(), 3), 3u) << "in their order";
  EXPECT_EQ(ObjectAt(rays()[1].Get(), 4).Get(), b.points[1].Get());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_TRUE(rays().empty());
}

// A run joins a job in a context: its members come with it, and undo and
// redo of that step keep them with the run.
TEST_F(KinematicRuns, MembersJoinedInAContextStayWithTheRunThroughUndoAndRedo) {
  loose_members = true;
  ComPtr<IPropertyObject> run = New(CLSID_HostKinematicObservation);
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Build", env.Get(), true), S_OK);
  for (uint32_t k = 0; k < 4; ++k) {
    ComPtr<IPropertyObject> epoch = Member(CLSID_HostKinematicEpoch);
    epoch->set_Value(3, Of(kBinUnsigned, k + 1), 0, 0, nullptr);
    ASSERT_EQ(epoch->set_Object(61, run.Get(), 1, &ctx, -1), S_OK);
  }
  ctx.Release(true, false);
  ASSERT_EQ(MembersOf(run.Get(), 61).size(), 4u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_TRUE(MembersOf(run.Get(), 61).empty());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  const auto epochs = MembersOf(run.Get(), 61);
  ASSERT_EQ(epochs.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ElementOf(epochs[k].Get(), 3), k + 1);
}

TEST_F(KinematicRuns, RaysWithoutEndsOfTheirOwnReadTheRunsBaseAndTheirEpochsPoint) {
  BuiltRun b = Build("K", 3, true);
  for (uint32_t k = 0; k < 3; ++k) {
    IPropertyObject* ray = b.rays[k].Get();
    EXPECT_EQ(ObjectAt(ray, 3).Get(), b.base_point.Get()) << "ray " << k;
    EXPECT_EQ(ObjectAt(ray, 4).Get(), b.points[k].Get()) << "ray " << k;
    EXPECT_EQ(TextAt(ray, 4), "K" + std::to_string(k + 1)) << "the name reads the same way";
    EXPECT_EQ(ray->IsValidProperty(4), S_OK);
  }

  // The base occupation moves: every ray reads the new point at once.
  ComPtr<IPropertyObject> moved = Point("M");
  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("Move base", env.Get(), true), S_OK);
  b.base->set_Object(2, moved.Get(), 1, &ctx, -1);
  ctx.Release(true, false);
  EXPECT_EQ(ObjectAt(b.rays[2].Get(), 3).Get(), moved.Get());
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(ObjectAt(b.rays[2].Get(), 3).Get(), b.base_point.Get());

  // What a ray reads through its run is no part of its fixture dump.
  EXPECT_EQ(DumpHostObjects({b.rays[0].Get()}).find("<ref id=\"3\""), YString::npos);
  EXPECT_EQ(DumpHostObjects({b.rays[0].Get()}).find("<p id=\"4\""), YString::npos);

  // A point written into the ray stands; emptied, the run's reading is back.
  ComPtr<IPropertyObject> own = Point("Own");
  b.rays[1]->set_Object(4, own.Get(), 0, nullptr, -1);
  EXPECT_EQ(ObjectAt(b.rays[1].Get(), 4).Get(), own.Get());
  EXPECT_NE(DumpHostObjects({b.rays[1].Get()}).find("<ref id=\"4\""), YString::npos);
  b.rays[1]->set_Object(4, nullptr, 0, nullptr, -1);
  EXPECT_EQ(ObjectAt(b.rays[1].Get(), 4).Get(), b.points[1].Get());
}

TEST_F(KinematicRuns, ARaysEndIsFoundWhereverItsEpochStandsAndIsNoneWithoutOne) {
  BuiltRun b = Build("K", 2, true);
  // An epoch object linked out of order (a run edited by hand).
  ComPtr<IPropertyObject> late = Point("Late");
  Epoch(b.run.Get(), 5, late.Get());
  Epoch(b.run.Get(), 4, nullptr);
  ComPtr<IPropertyObject> ray = New(CLSID_HostAutoTopoObservation);
  ray->set_Object(57, b.run.Get(), 0, nullptr, -1);
  EXPECT_EQ(ObjectAt(ray.Get(), 4).Get(), nullptr) << "a ray without element has no end";
  ray->set_Value(58, Of(kBinUnsigned, uint32_t{4}), 0, 0, nullptr);
  EXPECT_EQ(ObjectAt(ray.Get(), 4).Get(), late.Get());
  ray->set_Value(58, Of(kBinUnsigned, uint32_t{3}), 0, 0, nullptr);
  EXPECT_EQ(ObjectAt(ray.Get(), 4).Get(), nullptr) << "an epoch without point";
  ray->set_Value(58, Of(kBinUnsigned, uint32_t{9}), 0, 0, nullptr);
  EXPECT_EQ(ObjectAt(ray.Get(), 4).Get(), nullptr) << "no epoch of that element";
  EXPECT_EQ(ray->IsValidProperty(4), S_FALSE);

  // Out of its run a ray has only what it holds.
  ray->set_Object(57, nullptr, 0, nullptr, -1);
  EXPECT_EQ(ObjectAt(ray.Get(), 3).Get(), nullptr);
}

TEST_F(KinematicRuns, AnOccupationListsTheEpochsOfTheRunsItIsTheRoverOf) {
  ComPtr<IPropertyObject> rover = New(CLSID_HostGpsOccupation);
  BuiltRun first = Build("A", 2, false, rover.Get());
  BuiltRun second = Build("B", 3, true, rover.Get());
  ComPtr<IPropertyObject> vector = New(CLSID_HostStaticVector);
  Join(vector.Get(), 56, rover.Get());  // no run: nothing of it is listed

  ComPtr<IPropertyObjectSet> visited;
  ASSERT_EQ(rover->get_Members(61, nullptr, &visited), S_OK);
  std::vector<IPropertyObject*> want;
  for (size_t i = 1; i < first.epochs.size(); ++i) want.push_back(first.epochs[i].Get());  // not the base-less one
  for (const auto& e : second.epochs) want.push_back(e.Get());
  ASSERT_EQ(visited->count(), want.size());
  for (uint32_t i = 0; i < want.size(); ++i) {
    ComPtr<IPropertyObject> m;
    visited->get_at(i, &m);
    EXPECT_EQ(m.Get(), want[i]) << "member " << i;
  }
  EXPECT_EQ(TextAt(ObjectAt(want[0], 2).Get(), 1), "A1");

  // Read-only, also as a class view.
  EXPECT_EQ(visited->insert(first.epochs[0].Get(), 0, nullptr, -1), KV_E_READ_ONLY);
  EXPECT_EQ(visited->erase(want[0], 0, nullptr), KV_E_READ_ONLY);
  ComPtr<IPropertyObjectSet> epochs;
  ASSERT_EQ(rover->get_Members(61, &CLSID_HostKinematicEpoch, &epochs), S_OK);
  EXPECT_EQ(epochs->count(), want.size());
  EXPECT_EQ(epochs->flush(0, nullptr), KV_E_READ_ONLY);

  // An occupation that is no rover of a run lists nothing.
  ComPtr<IPropertyObjectSet> none;
  ASSERT_EQ(second.base->get_Members(61, nullptr, &none), S_OK);
  EXPECT_EQ(none->count(), 0u);
}

// A saved and read job: the runs hold their read rays and epoch objects
// (nothing else in the file keeps them), the occupation lists the read
// epochs once, and the rays read their ends through the read run.
TEST_F(KinematicRuns, RunsKeepTheirMembersThroughASaveAndRead) {
  loose_members = true;
  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  ComPtr<IPropertyObject> rover = New(CLSID_HostGpsOccupation);
  BuiltRun lone = Build("A", 3, false, rover.Get());
  BuiltRun b = Build("K", 2, true, rover.Get());
  for (IPropertyObject* o : {lone.run.Get(), b.run.Get(), b.base.Get(), rover.Get(), b.base_point.Get()})
    o->set_Object(kPropOwner, project.Get(), 0, nullptr, -1);
  for (const BuiltRun* r : {&lone, &b})
    for (auto& p : r->points) p->set_Object(kPropOwner, project.Get(), 0, nullptr, -1);
  lone.epochs.clear();
  b.epochs.clear();
  b.rays.clear();

  ComPtr<IPropertyObject> read = SaveAndReload(project.Get(), CLSID_HostProject, fixture);
  ASSERT_TRUE(read);
  const auto runs = MembersOf(read.Get(), kPropOwner);
  std::vector<ComPtr<IPropertyObject>> read_runs;
  for (const auto& o : runs)
    if (o->is_CLSID(CLSID_HostKinematicObservation) == S_OK) read_runs.push_back(o);
  ASSERT_EQ(read_runs.size(), 2u);
  ComPtr<IPropertyObject> with_base;
  for (const auto& run : read_runs) {
    const bool has_base = !MembersOf(run.Get(), 55).empty();
    if (has_base) with_base = run;
    const auto epochs = MembersOf(run.Get(), 61);
    ASSERT_EQ(epochs.size(), has_base ? 2u : 4u) << "a base-less run keeps its leading epoch";
    for (uint32_t i = 0; i < epochs.size(); ++i) {
      EXPECT_EQ(ObjectAt(epochs[i].Get(), 61).Get(), run.Get());
      EXPECT_EQ(ElementOf(epochs[i].Get(), 3), has_base ? i + 1 : i) << "in their order";
    }
    EXPECT_EQ(MembersOf(run.Get(), 57).size(), has_base ? 2u : 0u);
  }
  ASSERT_TRUE(with_base);

  const auto read_rover = MembersOf(with_base.Get(), 56).at(0);
  const auto visited = MembersOf(read_rover.Get(), 61);
  ASSERT_EQ(visited.size(), 5u) << "both runs' epochs once, without the base-less leading one";
  std::vector<YString> names;
  for (const auto& e : visited) names.push_back(TextAt(ObjectAt(e.Get(), 2).Get(), 1));
  EXPECT_EQ(names, (std::vector<YString>{"A1", "A2", "A3", "K1", "K2"}));

  for (const auto& ray : MembersOf(with_base.Get(), 57)) {
    const uint32_t element = ElementOf(ray.Get(), 58);
    EXPECT_EQ(ObjectAt(ray.Get(), kPropOwner).Get(), nullptr) << "read as held by its run only";
    EXPECT_EQ(TextAt(ray.Get(), 3), "K base");
    EXPECT_EQ(TextAt(ray.Get(), 4), "K" + std::to_string(element + 1));
  }
}

}  // namespace
