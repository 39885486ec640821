// The source-handle map: binding and unbinding keys, the failure codes,
// undo and redo through the owner, and objects deleted from the job.
#include "project/handles/tests/handles_test_support.h"
#include "project/handles/undo_action_templates.h"

using namespace handles_test;

namespace {

constexpr GUID kSourceA = MakeGuid("11111111-0000-0000-0000-00000000000a");
constexpr GUID kSourceB = MakeGuid("22222222-0000-0000-0000-00000000000b");

// Drops the answer of Find, so an unbound key shows only as a null pointer.
ComPtr<IPropertyObject> Found(SrcHandle2ObjectMap& map, const GUID& source, uint32_t handle) {
  ComPtr<IPropertyObject> o;
  map.Find(source, handle, &o);
  return o;
}

// Destroys the object in a context of its own and answers how many undo
// units that context recorded.
uint32_t DestroyCounting(IUnknown* env, IPropertyObject* object) {
  POExecutionContext ctx;
  ctx.Init("Delete", env, true);
  object->DestroyObject(1, &ctx);
  // Taken before Release closes the context.
  uint32_t units = ctx.UnitCount();
  ctx.Release(true, false);
  return units;
}

// An own name for the suite; the environment and the helpers come from HandleMapsTest.
struct SrcHandleMapTest : HandleMapsTest {};

}  // namespace

TEST_F(SrcHandleMapTest, BindingAndUnbindingAnswerTheirCodes) {
  auto owner = NewMapsOwner();
  SrcHandle2ObjectMap& map = owner->sources;
  ComPtr<IPropertyObject> p = NewPoint(), q = NewPoint();

  EXPECT_EQ(map.Set(kSourceA, 1, nullptr, nullptr), kSrcHandleNoSource) << "no entry for the source id";
  // The refused unbinding must not leave an empty entry for the source id behind, since a second
  // try would then answer S_OK.
  EXPECT_EQ(map.GetSources().count(kSourceA), 0u);
  EXPECT_EQ(map.Set(kSourceA, 1, p.Get(), nullptr), S_OK);
  EXPECT_EQ(map.Set(kSourceA, 1, q.Get(), nullptr), kSrcHandleInUse);
  EXPECT_EQ(map.Set(kSourceA, 1, p.Get(), nullptr), kSrcHandleInUse) << "whatever object the key holds";
  EXPECT_EQ(Found(map, kSourceA, 1).Get(), p.Get()) << "the first binding stays";
  // The two refused bindings must not have reached the reverse index either: a second entry for p
  // or one for q would show in these counts.
  EXPECT_EQ(map.KeyCount(p.Get()), 1u);
  EXPECT_EQ(map.KeyCount(q.Get()), 0u);

  // Starts out non-null, so the check below shows that a miss doesn't leave the earlier object in
  // place.
  ComPtr<IPropertyObject> out = q;
  EXPECT_EQ(map.Find(kSourceA, 2, &out), S_FALSE);
  EXPECT_EQ(out.Get(), nullptr);
  EXPECT_EQ(map.Find(kSourceB, 1, &out), S_FALSE);

  EXPECT_EQ(map.Set(kSourceA, 2, nullptr, nullptr), S_OK) << "an unbound handle under a known source";
  EXPECT_EQ(map.Set(kSourceA, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 1).Get(), nullptr);
  EXPECT_EQ(map.KeyCount(p.Get()), 0u);
  ASSERT_EQ(map.GetSources().count(kSourceA), 1u) << "an emptied source id stays";
  EXPECT_TRUE(map.GetSources().at(kSourceA).empty());
  EXPECT_EQ(map.Set(kSourceA, 1, q.Get(), nullptr), S_OK) << "a freed key binds again";
}

TEST_F(SrcHandleMapTest, RemovingAKeyUndoesAndRedoes) {
  auto owner = NewMapsOwner();
  SrcHandle2ObjectMap& map = owner->sources;
  ComPtr<IPropertyObject> p = NewPoint();
  // Bound without a context, so the unbinding below is the only step to undo.
  ASSERT_EQ(map.Set(kSourceA, 9, p.Get(), nullptr), S_OK);

  POExecutionContext ctx;
  ctx.Init("Unbind", env.Get(), true);
  // Goes through the owner's interface, which passes the current context to the map. That ctx gets
  // a unit shows that Init made it the current one; undo and redo use the same route.
  EXPECT_EQ(owner->SetObjectSrcHandle(&kSourceA, 9, nullptr), S_OK);
  EXPECT_EQ(ctx.UnitCount(), 1u);
  ASSERT_EQ(ctx.Release(true, false), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 9).Get(), nullptr);

  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 9).Get(), p.Get()) << "the same object under the same key";
  // The undo binds through Set like any other caller, so the reverse index is filled again as
  // well.
  EXPECT_EQ(map.KeyCount(p.Get()), 1u);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 9).Get(), nullptr);
  EXPECT_EQ(map.KeyCount(p.Get()), 0u);
  // While undoing or redoing, the inversion records the opposite action, which is why the key can
  // go back and forth more than once.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 9).Get(), p.Get()) << "the redo recorded its own undo";
}

TEST_F(SrcHandleMapTest, BindingUndoesAndARolledBackContextLeavesNothing) {
  auto owner = NewMapsOwner();
  SrcHandle2ObjectMap& map = owner->sources;
  ComPtr<IPropertyObject> p = NewPoint();
  {
    POExecutionContext ctx;
    ctx.Init("Import", env.Get(), true);
    EXPECT_EQ(owner->SetObjectSrcHandle(&kSourceA, 3, p.Get()), S_OK);
    ctx.Release(true, false);
  }
  // The inversion of a binding passes a null object, which makes Set unbind the key.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 3).Get(), nullptr);
  EXPECT_EQ(map.GetSources().count(kSourceA), 1u) << "undo unbinds the key; the source id stays";
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 3).Get(), p.Get());

  {
    POExecutionContext ctx;
    ctx.Init("Import", env.Get(), true);
    EXPECT_EQ(owner->SetObjectSrcHandle(&kSourceB, 4, p.Get()), S_OK);
    // With false as its first argument Release rolls the context back: the new binding is taken
    // out again and only the key under kSourceA, bound by the redo, is left.
    ctx.Release(false, false);
  }
  EXPECT_EQ(Found(map, kSourceB, 4).Get(), nullptr);
  EXPECT_EQ(map.KeyCount(p.Get()), 1u);
}

TEST_F(SrcHandleMapTest, DeletingAnObjectUnbindsEveryKeyAsOneUndoableStep) {
  auto owner = NewMapsOwner();
  SrcHandle2ObjectMap& map = owner->sources;
  ComPtr<IPropertyObject> p = NewPoint(), other = NewPoint(), unmapped = NewPoint();
  // p has keys under two sources, and kSourceB also holds another object, so the deletion has to
  // pick out single handles rather than clear whole sources.
  ASSERT_EQ(map.Set(kSourceA, 5, p.Get(), nullptr), S_OK);
  ASSERT_EQ(map.Set(kSourceB, 7, p.Get(), nullptr), S_OK);
  ASSERT_EQ(map.Set(kSourceB, 8, other.Get(), nullptr), S_OK);
  EXPECT_EQ(map.KeyCount(p.Get()), 2u);

  // Destroying an object records units of its own, so a point outside the map gives the number to
  // compare with. The two keys of p have to add exactly 2 to it.
  const uint32_t plain = DestroyCounting(env.Get(), unmapped.Get());
  const uint32_t mapped = DestroyCounting(env.Get(), p.Get());
  EXPECT_EQ(mapped, plain + 2) << "one undo unit per key of the deleted object";
  EXPECT_EQ(Found(map, kSourceA, 5).Get(), nullptr);
  EXPECT_EQ(Found(map, kSourceB, 7).Get(), nullptr);
  EXPECT_EQ(Found(map, kSourceB, 8).Get(), other.Get()) << "other objects keep their keys";
  EXPECT_EQ(map.KeyCount(p.Get()), 0u);

  // A single undo brings back the object's deletion and both keys, because the map recorded its
  // units in the context of that deletion.
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);
  EXPECT_EQ(Found(map, kSourceA, 5).Get(), p.Get());
  EXPECT_EQ(Found(map, kSourceB, 7).Get(), p.Get());
  EXPECT_EQ(map.KeyCount(p.Get()), 2u);
  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(map.KeyCount(p.Get()), 0u);
  EXPECT_EQ(Found(map, kSourceB, 8).Get(), other.Get());
}

TEST_F(SrcHandleMapTest, DeletionOutsideAnyContextStillUnbinds) {
  auto owner = NewMapsOwner();
  ComPtr<IPropertyObject> p = NewPoint();
  ASSERT_EQ(owner->sources.Set(kSourceA, 1, p.Get(), nullptr), S_OK);
  // No context is open, so Record returns at once, but the binding is still removed.
  p->DestroyObject(1, nullptr);
  EXPECT_EQ(Found(owner->sources, kSourceA, 1).Get(), nullptr);
  EXPECT_EQ(Manager()->GetStepCount(0), 0u);
}

TEST_F(SrcHandleMapTest, ClassObjectsMakeEmptyActionsThatChangeNothing) {
  const TUndoActionTemplate* source_template = FindProjectUndoActionTemplate(CLSID_SrcHandleUndoAction);
  const TUndoActionTemplate* mask_template = FindProjectUndoActionTemplate(CLSID_ObjWithEventsMaskUndoAction);
  ASSERT_NE(source_template, nullptr);
  ASSERT_NE(mask_template, nullptr);
  // The id of a class that is no undo action finds no template.
  EXPECT_EQ(FindProjectUndoActionTemplate(CLSID_TestMapsOwner), nullptr);
  EXPECT_EQ(source_template->GetClassId(), CLSID_SrcHandleUndoAction);

  struct Case {
    const TUndoActionTemplate* maker;
    HRESULT inverted;
  };
  // Both empty actions have nothing to invert but answer differently: the source-handle action
  // S_OK, the mask action S_FALSE.
  for (Case c : {Case{source_template, S_OK}, Case{mask_template, S_FALSE}}) {
    TUndoAction* action = c.maker->CreateAction();
    ASSERT_NE(action, nullptr);
    // Keeps the action alive across Invert; the release below gives the reference back.
    action->AddRefAction();
    EXPECT_EQ(action->Invert(), c.inverted) << "an action without owner or map";
    action->ReleaseAction();
  }
}
