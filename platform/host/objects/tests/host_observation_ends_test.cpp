#include "platform/framework/execution_context.h"
#include "platform/host/objects/tests/host_test_support.h"

// A GPS observation's base and rover points follow the points of its first
// base and rover occupations, in the change's context, so undo and redo
// take them along.
namespace {

class ObservationEnds : public HostModelTest {
 protected:
  ComPtr<IPropertyObject> Point(const char* name) {
    ComPtr<IPropertyObject> p = New(CLSID_HostPoint);
    p->set_Value(1, Text(name), 0, 0, nullptr);
    return p;
  }
  ComPtr<IPropertyObject> Occupation(IPropertyObject* point) {
    ComPtr<IPropertyObject> o = New(CLSID_HostGpsOccupation);
    if (point != nullptr) o->set_Object(2, point, 0, nullptr, -1);
    return o;
  }
  static ComPtr<IPropertyObjectSet> Set(IPropertyObject* o, int32_t id) {
    ComPtr<IPropertyObjectSet> s;
    o->get_Members(id, nullptr, &s);
    return s;
  }
  static IPropertyObject* Ends(IPropertyObject* o, int32_t id) { return ObjectAt(o, id).Get(); }
};

TEST_F(ObservationEnds, FollowTheFirstOccupationsAndTheirPointsInTheChangesContext) {
  auto a = Point("A"), b = Point("B"), c = Point("C");
  auto base = Occupation(a.Get()), rover = Occupation(b.Get()), second_base = Occupation(c.Get());
  ComPtr<IPropertyObject> vector = New(CLSID_HostStaticVector);

  POExecutionContext make;
  make.Init("Make vector", env.Get(), true);
  Set(vector.Get(), 55)->insert(base.Get(), 1, &make, -1);
  Set(vector.Get(), 56)->insert(rover.Get(), 1, &make, -1);
  make.Release(true, false);
  EXPECT_EQ(Ends(vector.Get(), 3), a.Get());
  EXPECT_EQ(Ends(vector.Get(), 4), b.Get());

  // A second base occupation is not the first: nothing follows it.
  {
    POExecutionContext more;
    more.Init("Second base", env.Get(), true);
    Set(vector.Get(), 55)->insert(second_base.Get(), 1, &more, -1);
    more.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 3), a.Get());

  // The first base occupation's point moves: the vector's base point too,
  // from the occupation's side of the link as well.
  {
    POExecutionContext move;
    move.Init("Move", env.Get(), true);
    base->set_Object(2, c.Get(), 1, &move, -1);
    move.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 3), c.Get());
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);  // one step back
  EXPECT_EQ(Ends(vector.Get(), 3), a.Get());
  EXPECT_EQ(ObjectAt(base.Get(), 2).Get(), a.Get());
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Ends(vector.Get(), 3), c.Get());

  // Removing the first base makes the next one first.
  {
    POExecutionContext drop;
    drop.Init("Drop", env.Get(), true);
    Set(base.Get(), 55)->erase(vector.Get(), 1, &drop);
    drop.Release(true, false);
  }
  EXPECT_EQ(Set(vector.Get(), 55)->count(), 1u);
  EXPECT_EQ(Ends(vector.Get(), 3), c.Get()) << "the second base's point";
}

TEST_F(ObservationEnds, LoadsAndEmptiedSetsLeaveThePointsAsTheyAre) {
  auto a = Point("A"), b = Point("B");
  auto base = Occupation(a.Get());
  auto pointless = Occupation(nullptr);
  ComPtr<IPropertyObject> vector = New(CLSID_HostStaticVector);
  vector->set_Object(3, b.Get(), 0, nullptr, -1);

  // Written as a load writes (no context, no notice): the stored point stays.
  Set(vector.Get(), 55)->insert(base.Get(), 0, nullptr, -1);
  EXPECT_EQ(Ends(vector.Get(), 3), b.Get());

  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  Set(vector.Get(), 55)->erase(base.Get(), 1, &ctx);
  EXPECT_EQ(Ends(vector.Get(), 3), b.Get()) << "an emptied set leaves the point";
  Set(vector.Get(), 55)->insert(pointless.Get(), 1, &ctx, -1);
  EXPECT_EQ(Ends(vector.Get(), 3), nullptr) << "a first occupation without a point leaves no start point";
  ctx.Release(true, false);
}

}  // namespace

namespace {

// The events of one context for the GPS observation class, as the agents
// read them: the codes each observation got.
std::vector<std::pair<IPropertyObject*, TEventsMask>> ObservationEvents(POExecutionContext& ctx) {
  std::vector<std::pair<IPropertyObject*, TEventsMask>> seen;
  ComPtr<IObjectSetEventsMap> map;
  if (FAILED(ctx.GetEventsMap(&CLSID_HostGpsObservation, &map)) || !map) return seen;
  for (map->Reset(); map->IsValid(); map->Next()) seen.emplace_back(map->CurrentObject(), *map->CurrentMask());
  return seen;
}

bool HasEvent(POExecutionContext& ctx, IPropertyObject* o, int32_t code) {
  for (const auto& [object, mask] : ObservationEvents(ctx))
    if (object == o) return mask.IsEvent(code);
  return false;
}

TEST_F(ObservationEnds, FollowingRaisesTheEndEventsInTheChangesContext) {
  auto a = Point("A"), b = Point("B");
  auto base = Occupation(a.Get()), rover = Occupation(b.Get());
  ComPtr<IPropertyObject> vector = New(CLSID_HostStaticVector);
  {
    POExecutionContext make;
    make.Init("Make vector", env.Get(), true);
    // Quietly, as an agent reverses a vector: the context still hears of it.
    Set(vector.Get(), 55)->insert(base.Get(), 0, &make, -1);
    EXPECT_TRUE(HasEvent(make, vector.Get(), 3));
    EXPECT_FALSE(HasEvent(make, vector.Get(), 4));
    Set(rover.Get(), 56)->insert(vector.Get(), 1, &make, -1);
    EXPECT_TRUE(HasEvent(make, vector.Get(), 4)) << "linked from the occupation's side";
    make.Release(true, false);
  }
  {
    POExecutionContext move;
    move.Init("Move", env.Get(), true);
    rover->set_Object(2, a.Get(), 1, &move, -1);
    EXPECT_TRUE(HasEvent(move, vector.Get(), 4));
    EXPECT_FALSE(HasEvent(move, vector.Get(), 3));
    move.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 4), a.Get());

  // The base occupation loses its point: so does the vector, and the
  // agents hear of it; undo brings both back.
  {
    POExecutionContext lose;
    lose.Init("Lose point", env.Get(), true);
    base->set_Object(2, nullptr, 1, &lose, -1);
    EXPECT_TRUE(HasEvent(lose, vector.Get(), 3));
    lose.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 3), nullptr);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Ends(vector.Get(), 3), a.Get());

  // A written point stands until the next change of the first occupation.
  {
    POExecutionContext write;
    write.Init("Write", env.Get(), true);
    vector->set_Object(3, b.Get(), 1, &write, -1);
    write.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 3), b.Get());
  auto c = Point("C");
  {
    POExecutionContext move;
    move.Init("Move base", env.Get(), true);
    base->set_Object(2, c.Get(), 1, &move, -1);
    move.Release(true, false);
  }
  EXPECT_EQ(Ends(vector.Get(), 3), c.Get());
}

}  // namespace
