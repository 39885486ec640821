#include "platform/host/objects/tests/host_test_support.h"

namespace {

class Recorder : public TPOPostTarget {
 public:
  HRESULT ReceivePost(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    return S_OK;
  }
  std::vector<int32_t> actions;
};

std::vector<int32_t> EventsOf(IUnknown* env, REFCLSID clsid, IPropertyObject* object) {
  ComPtr<IObjectSetEventsMap> map;
  std::vector<int32_t> codes;
  if (FAILED(KVCoGetEventsMap(env, &clsid, &map)) || !map) return codes;
  for (map->Reset(); map->IsValid(); map->Next())
    if (map->CurrentObject() == object)
      for (int32_t c = TEventsMask::kLowestCode; c <= TEventsMask::kHighestCode; ++c)
        if (map->CurrentMask()->IsEvent(c)) codes.push_back(c);
  return codes;
}

}  // namespace

TEST_F(HostModelTest, NotifiedWritesPostAndEveryContextWriteIsAnEvent) {
  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ComPtr<IPropertyObject> layer = New(CLSID_HostLayer);
  point->set_Object(50, project.Get(), 0, nullptr, -1);
  Recorder on_point, on_project;
  TPropertyObjectEventsImpl point_events(&on_point), project_events(&on_project);
  point_events.Attach(point.Get());
  project_events.Attach(project.Get());

  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  point->set_Value(1, Text("P1"), 0, 1, &ctx);
  point->set_Value(14, Of(kBinUnsigned, uint32_t{1}), 0, 0, &ctx);
  point->set_Object(64, layer.Get(), 1, &ctx, -1);
  project->set_Value(61, Of(kBinUnsigned, uint32_t{1}), 0, 1, &ctx);  // held by the project itself
  project->set_Value(32, Of(kBinUnsigned, uint32_t{1}), 0, 1, &ctx);  // held by its job

  EXPECT_EQ(on_point.actions, (std::vector<int32_t>{1, 64})) << "no post for the write without notice";
  EXPECT_EQ(on_project.actions, (std::vector<int32_t>{61, 32})) << "aggregate changes post as the project";
  EXPECT_EQ(EventsOf(env.Get(), CLSID_HostPoint, point.Get()), (std::vector<int32_t>{1, 14, 64}));
  EXPECT_EQ(EventsOf(env.Get(), CLSID_HostJob, project.Get()), (std::vector<int32_t>{32, 61}))
      << "the project is found by the job's class id";
  {
    // Positions are written with notices and context off.
    CurrentContextState quiet(nullptr, false);
    point.As<IGeoCoordPoint>()->WriteCoordPoint(GeoCoordPoint(nullptr, 1, 2, 3, 0x1C));
  }
  EXPECT_EQ(on_point.actions.size(), 2u);
  EXPECT_EQ(EventsOf(env.Get(), CLSID_HostPoint, point.Get()), (std::vector<int32_t>{1, 14, 64}))
      << "inside the scope neither the record made for the point nor the move is an event";
  point.As<IGeoCoordPoint>()->WriteCoordPoint(GeoCoordPoint(nullptr, 1, 2, 4, 0x1C));
  EXPECT_EQ(EventsOf(env.Get(), CLSID_HostPoint, point.Get()).back(), 76) << "moved";
  EXPECT_EQ(ctx.Release(true, false), S_OK);
  point->SendEvent(88, 1, 0, nullptr, 0);  // an event that is no property
  EXPECT_EQ(on_point.actions.back(), 88);
}

TEST_F(HostModelTest, UndoPutsValuesLinksNamesAndOwnersBack) {
  ComPtr<IPropertyObject> project = New(CLSID_HostProject);
  ComPtr<IPropertyObject> layer = New(CLSID_HostLayer);
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  layer->set_Object(50, project.Get(), 0, nullptr, -1);
  layer->set_Value(1, Text("Roads"), 0, 0, nullptr);
  point->set_Value(64, Text("Kept name"), 0, 0, nullptr);
  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  occupation->set_Value(101, Of(kBinUnsigned, uint8_t{4}), 0, 0, nullptr);

  {
    POExecutionContext ctx;
    ctx.Init("Edit", env.Get(), true);
    point->set_Value(1, Text("P1"), 0, 0, &ctx);  // recorded without notice as well
    point->set_Object(50, project.Get(), 1, &ctx, -1);
    point->set_Value(64, Text("Roads"), 0, 1, &ctx);
    occupation->set_Value(101, Of(kBinUnsigned, uint8_t{9}), 1, 1, &ctx);
    static_cast<THostObject*>(occupation->GetMapObject())->SetValueDims(101, 5, 1, &ctx);
    ctx.Release(true, false);
  }
  ASSERT_EQ(ObjectAt(point.Get(), 64).Get(), layer.Get());
  ASSERT_EQ(Manager()->GetStepCount(0), 1u);
  ASSERT_EQ(Manager()->UndoTo(nullptr), S_OK);

  EXPECT_EQ(point->IsValidProperty(1), S_FALSE);
  EXPECT_FALSE(ObjectAt(point.Get(), 50));
  EXPECT_FALSE(ObjectAt(point.Get(), 64));
  EXPECT_EQ(TextAt(point.Get(), 64), "Kept name") << "the kept name comes back with the link";
  uint32_t n = 0;
  occupation->get_ValueDims(101, &n);
  EXPECT_EQ(n, 1u);

  ASSERT_EQ(Manager()->RedoTo(nullptr), S_OK);
  EXPECT_EQ(TextAt(point.Get(), 1), "P1");
  EXPECT_EQ(ObjectAt(point.Get(), 64).Get(), layer.Get());
  occupation->get_ValueDims(101, &n);
  EXPECT_EQ(n, 5u);
}

TEST_F(HostModelTest, RolledBackContextLeavesNothingChanged) {
  ComPtr<IPropertyObject> tolerances = New(CLSID_HostTolerances);
  {
    POExecutionContext ctx;
    ctx.Init("Edit", env.Get(), true);
    tolerances->set_Value(36, Of(kBinFloat, 0.05), 0, 1, &ctx);
    ctx.Release(false, false);
  }
  EXPECT_EQ(tolerances->IsValidProperty(36), S_FALSE);
  EXPECT_EQ(Manager()->GetStepCount(0), 0u);
}
