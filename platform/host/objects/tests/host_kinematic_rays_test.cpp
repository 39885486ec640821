#include "platform/framework/execution_context.h"
#include "platform/framework/object_sets.h"
#include "platform/framework/wrappers.h"
#include "platform/host/objects/host_object.h"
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
