// The events-mask map: union and replacement of masks, event -7 only on a
// change, undo and redo, and objects that go away while in the map.
#include "project/handles/tests/handles_test_support.h"

using namespace handles_test;

namespace {

// Counts the mask events of watched objects. recorder is declared before events, so it is
// constructed first and outlives the attachments that post to it.
struct EventsMaskMapTest : HandleMapsTest {
  EventsMaskMapTest() : events(&recorder) {}
  // Listens to the object's posts from here on.
  void Watch(IPropertyObject* object) { events.Attach(object); }
  int MaskEvents() const { return recorder.Count(kEventMaskChanged); }
  PostRecorder recorder;
  TPropertyObjectEventsImpl events;
};

// An object without an entry reads as an empty mask here, so tests that care about absence compare
// Get with nullptr instead.
TEventsMask MaskOf(ObjWithEventsMaskMap& map, IPropertyObject* object) {
  TEventsMask* mask = map.Get(object);
  return mask != nullptr ? *mask : TEventsMask{};
}

}  // namespace

TEST_F(EventsMaskMapTest, OnlyAChangedMaskSendsTheEventAndRecordsUndo) {
  ObjWithEventsMaskMap map;
  ComPtr<IPropertyObject> p = NewPoint();
  Watch(p.Get());
  // Without a context the change can't be undone, but the event is still sent.
  map.Set(p.Get(), {1, 2}, nullptr, false);
  EXPECT_EQ(MaskEvents(), 1) << "a new entry is a change";

  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  // The last argument chooses between ORing (false) and replacing (true). With {1, 2} stored,
  // ORing {1} or {} adds nothing, and replacing by {2, 1} gives the same set, so none of the three
  // counts as a change.
  map.Set(p.Get(), {1}, &ctx, false);
  map.Set(p.Get(), {}, &ctx, false);
  map.Set(p.Get(), {2, 1}, &ctx, true);
  EXPECT_EQ(ctx.UnitCount(), 0u) << "a mask already contained, or the same mask, is no change";
  EXPECT_EQ(MaskEvents(), 1);

  map.Set(p.Get(), {-7, 184}, &ctx, false);
  EXPECT_EQ(MaskOf(map, p.Get()), (TEventsMask{-7, 1, 2, 184})) << "ORed into the stored mask";
  map.Set(p.Get(), {3}, &ctx, true);
  EXPECT_EQ(MaskOf(map, p.Get()), (TEventsMask{3})) << "replaced";
  EXPECT_EQ(ctx.UnitCount(), 2u);
  // One event each for the new entry, the ORed mask and the replacement.
  EXPECT_EQ(MaskEvents(), 3);
  ctx.Release(true, false);

  map.Set(nullptr, {1}, nullptr, false);
  EXPECT_EQ(map.size(), 1u) << "no object, no entry";
}

TEST_F(EventsMaskMapTest, RemovingAMaskUndoesAndRedoes) {
  ObjWithEventsMaskMap map;
  ComPtr<IPropertyObject> p = NewPoint();
  map.Set(p.Get(), {5, 6}, nullptr, false);
  // Attached only after the first Set, so the counts below start with the removal.
  Watch(p.Get());

  POExecutionContext ctx;
  ctx.Init("Forget", env.Get(), true);
  EXPECT_EQ(map.Remove(p.Get(), &ctx), S_OK);
  EXPECT_EQ(map.Remove(p.Get(), &ctx), S_FALSE) << "nothing left to remove";
  EXPECT_EQ(ctx.UnitCount(), 1u);
  ctx.Release(true, false);
  EXPECT_EQ(map.Get(p.Get()), nullptr);
  EXPECT_EQ(MaskEvents(), 1);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(MaskOf(map, p.Get()), (TEventsMask{5, 6}));
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(map.Get(p.Get()), nullptr);
  // One event each for the removal, its undo and its redo.
  EXPECT_EQ(MaskEvents(), 3) << "undo and redo change the mask too";
}

TEST_F(EventsMaskMapTest, UndoOfAChangePutsThePreviousMaskBackOrDropsTheEntry) {
  ObjWithEventsMaskMap map;
  ComPtr<IPropertyObject> kept = NewPoint(), added = NewPoint();
  // Set without a context, so this mask lies outside the undo step: undoing leads from {1, 2} back
  // to {1}, not to no entry.
  map.Set(kept.Get(), {1}, nullptr, false);
  {
    POExecutionContext ctx;
    ctx.Init("Edit", env.Get(), true);
    map.Set(kept.Get(), {2}, &ctx, false);
    map.Set(added.Get(), {4}, &ctx, false);
    ctx.Release(true, false);
  }
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(MaskOf(map, kept.Get()), (TEventsMask{1}));
  EXPECT_EQ(map.Get(added.Get()), nullptr) << "an entry the step made goes with its undo";
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(MaskOf(map, kept.Get()), (TEventsMask{1, 2}));
  EXPECT_EQ(MaskOf(map, added.Get()), (TEventsMask{4}));
}

TEST_F(EventsMaskMapTest, MasksChangeInPlaceAndAreFoundThroughTheOuterObject) {
  ObjWithEventsMaskMap map;
  ComPtr<IPropertyObject> project;
  ASSERT_EQ(KVCoGetNewObj(CLSID_HostProject, env.Get(), &project), S_OK);
  fixture.Adopt(project.Get());
  IPropertyObject* job = project->GetMapObject()->GetAggregate(0);
  ASSERT_NE(job, nullptr);
  map.Set(job, {9}, nullptr, false);
  // The mask was set through the job but is found through the project, so both pointers lead to
  // the same entry.
  ASSERT_NE(map.Get(project.Get()), nullptr) << "the aggregated job is known by its project";
  // Get answers a pointer to the stored mask itself, so Add changes the entry without another Set.
  map.Get(project.Get())->Add(10);
  EXPECT_EQ(MaskOf(map, job), (TEventsMask{9, 10}));
}

TEST_F(EventsMaskMapTest, AnObjectThatGoesAwayLeavesTheMap) {
  ObjWithEventsMaskMap map;
  ComPtr<IPropertyObject> p = NewPoint();
  {
    // The block's end drops the only reference taken here. The object can go away then only
    // because the map keeps no counted reference to it, and its entry has to vanish without a
    // DestroyObject call.
    auto gone = NewMapsOwner();  // an object no collection keeps
    map.Set(gone.Get(), {1}, nullptr, false);
    map.Set(p.Get(), {2}, nullptr, false);
    EXPECT_EQ(map.size(), 2u);
  }
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->first, p.Get());
}

TEST_F(EventsMaskMapTest, AnUndoOutlivingItsMapChangesNothing) {
  ComPtr<IPropertyObject> p = NewPoint();
  {
    // The map ends with this block, while the unit recorded for it stays in the undo manager.
    // Undoing that unit later must succeed without reaching for the map.
    ObjWithEventsMaskMap map;
    POExecutionContext ctx;
    ctx.Init("Edit", env.Get(), true);
    map.Set(p.Get(), {1}, &ctx, false);
    ctx.Release(true, false);
  }
  // Watching starts after the first Set, so a count of zero speaks for the undo alone.
  Watch(p.Get());
  EXPECT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(MaskEvents(), 0);
}
