/*
 * Exercises how changes to host objects turn into posts, events map entries and undo steps. Writes
 * that carry a POExecutionContext are recorded by it; EventsOf then reads the environment's events
 * map for one object, while Recorder collects what an attached sink is told. SurveyEventsTest adds
 * a loaded survey and an open context, for events an object reports because another one changed,
 * such as a point's 49 when its code is renamed. A context ends with Release: true as the first
 * argument keeps the step for a later undo, false rolls it back.
 */
#include <functional>

#include "platform/host/objects/tests/host_test_support.h"

namespace {

// Keeps just the action code of each post, in order of arrival, so comparing the whole vector also
// proves that nothing else was posted.
class Recorder : public TPOPostTarget {
 public:
  HRESULT ReceivePost(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    return S_OK;
  }
  std::vector<int32_t> actions;
};

// Gathers the codes set in the map's masks for this object under clsid. Codes are probed upwards
// from kLowestCode, so one entry gives an ascending list whatever the order of the writes: the
// project's 61 then 32 come back as {32, 61}. A failed call or a null map gives an empty list,
// which a caller can't tell from an object without events.
std::vector<int32_t> EventsOf(IUnknown* env, REFCLSID clsid, IPropertyObject* object) {
  ComPtr<IObjectSetEventsMap> map;
  std::vector<int32_t> codes;
  if (FAILED(KVCoGetEventsMap(env, &clsid, &map)) || !map) return codes;
  // The walk goes on after a match, so codes of a further entry for the same object would be
  // appended. Objects are matched by pointer.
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
  // Linked before the sinks are attached and without a context, so 50 turns up neither in the
  // posts nor in the point's events below.
  point->set_Object(50, project.Get(), 0, nullptr, -1);
  Recorder on_point, on_project;
  TPropertyObjectEventsImpl point_events(&on_point), project_events(&on_project);
  point_events.Attach(point.Get());
  project_events.Attach(project.Get());

  POExecutionContext ctx;
  ctx.Init("Edit", env.Get(), true);
  point->set_Value(1, Text("P1"), 0, 1, &ctx);
  // The fourth argument asks for notice. With 0 the sink hears nothing, but the context still
  // records 14.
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
  // The scope of quiet has ended, and the last coordinate is 4 where 3 was written before, so this
  // write is a real move and is recorded. Its code 76 is above 64, which puts it last in the
  // ascending list.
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
  // Nothing resolves this text to a layer, so 64 holds it as a name. It is the state that undo has
  // to restore once 64 has become a link.
  point->set_Value(64, Text("Kept name"), 0, 0, nullptr);
  ComPtr<IPropertyObject> occupation = New(CLSID_HostGpsOccupation);
  occupation->set_Value(101, Of(kBinUnsigned, uint8_t{4}), 0, 0, nullptr);

  {
    POExecutionContext ctx;
    ctx.Init("Edit", env.Get(), true);
    point->set_Value(1, Text("P1"), 0, 0, &ctx);  // recorded without notice as well
    point->set_Object(50, project.Get(), 1, &ctx, -1);
    // The layer named above shares the project the point has just joined, so this text ends up as
    // a link to that layer and not as a kept name.
    point->set_Value(64, Text("Roads"), 0, 1, &ctx);
    occupation->set_Value(101, Of(kBinUnsigned, uint8_t{9}), 1, 1, &ctx);
    // The count of 101 goes from 1 to 2 by the write at index 1, then to 5 here. Undo has to pass
    // over both changes and come back to 1, redo to 5.
    static_cast<THostObject*>(occupation->GetMapObject())->SetValueDims(101, 5, 1, &ctx);
    ctx.Release(true, false);
  }
  ASSERT_EQ(ObjectAt(point.Get(), 64).Get(), layer.Get());
  // The context's changes to two objects make up a single step, so one UndoTo takes them back
  // together.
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
  // Property 36 held nothing before the context, so rolling back has to leave it without a value,
  // not with a zero, and no step may remain to be undone.
  EXPECT_EQ(tolerances->IsValidProperty(36), S_FALSE);
  EXPECT_EQ(Manager()->GetStepCount(0), 0u);
}

namespace {

// One project with four points. P1, P2 and P4 (handles 7, 9 and 12) each have a code linked by 48
// (handles 8, 10 and 13), while D1 (handle 11) has none. The tests address the objects by these
// numbers, so renumbering a row breaks them.
const char kSurvey[] = R"(<objects>
  <obj class="Project" h="1"><p id="1">/jobs/north.kvp</p></obj>
  <obj class="Point" h="7"><p id="1">P1</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="8"><p id="1">TREE</p><ref id="48" h="7"/></obj>
  <obj class="Point" h="9"><p id="1">P2</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="10"><p id="1">WALL</p><ref id="48" h="9"/></obj>
  <obj class="Point" h="11"><p id="1">D1</p><ref id="50" h="1"/></obj>
  <obj class="Point" h="12"><p id="1">P4</p><ref id="50" h="1"/></obj>
  <obj class="PointCode" h="13"><p id="1">FENCE</p><ref id="48" h="12"/></obj>
</objects>
)";

// Loads before it opens ctx, so the survey's own rows are not among the events of ctx and a test
// sees just the changes it makes itself.
struct SurveyEventsTest : HostModelTest {
  SurveyEventsTest() {
    EXPECT_EQ(fixture.Load(kSurvey, env.Get()), S_OK) << fixture.Error();
    ctx.Init("Edit", env.Get(), true);
  }
  // Runs before ctx and the base fixture are destroyed, so the changes are rolled back while the
  // loaded objects and the environment still exist.
  ~SurveyEventsTest() override { ctx.Release(false, false); }
  IPropertyObject* Obj(uint32_t h) { return fixture.Object(h); }
  std::vector<int32_t> Events(REFCLSID clsid, IPropertyObject* object) { return EventsOf(env.Get(), clsid, object); }
  POExecutionContext ctx;
};

}  // namespace

TEST_F(SurveyEventsTest, ObjectsMadeAndOwnedInAContextAreInsertedAndTheirPointHearsOfItsCodes) {
  ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
  ComPtr<IPropertyObject> code = New(CLSID_HostPointCode);
  ComPtr<IPropertyObject> attribute = New(CLSID_HostTextAttr);
  ASSERT_EQ(point->set_Object(50, Obj(1), 1, &ctx, -1), S_OK);
  ASSERT_EQ(code->set_Object(48, point.Get(), 1, &ctx, -1), S_OK);
  ASSERT_EQ(attribute->set_Object(40, code.Get(), 1, &ctx, -1), S_OK);
  ASSERT_EQ(Obj(9)->set_Object(50, nullptr, 1, &ctx, -1), S_OK);  // leaves the project: not inserted
  // Code -2 marks the insertion. The point was written only at 50; its 49 comes from the code
  // linked to it by 48.
  EXPECT_EQ(Events(CLSID_HostPoint, point.Get()), (std::vector<int32_t>{-2, 49, 50}));
  EXPECT_EQ(Events(CLSID_HostPointCode, code.Get()), (std::vector<int32_t>{-2, 40, 48}));
  // The attribute was made as CLSID_HostTextAttr but is found under CLSID_HostCodeAttribute, so
  // its events can be looked up by a class id other than the one it was created with.
  EXPECT_EQ(Events(CLSID_HostCodeAttribute, attribute.Get()), (std::vector<int32_t>{-2, 40}));
  EXPECT_EQ(Events(CLSID_HostPoint, Obj(9)), (std::vector<int32_t>{50}));
  EXPECT_EQ(TextAt(point.Get(), 49), "");  // the new code has no name yet
}

TEST_F(SurveyEventsTest, CodesTextEventFollowsEveryChangeOfTheCodesText) {
  struct Case {
    const char* what;
    std::function<void(POExecutionContext*)> change;
    // Codes expected of the points of handles 7, 9 and 12. An empty list is a check too: that
    // point must report nothing.
    std::vector<int32_t> on_p1, on_p2, on_p4;
  };
  // Moving code 8 from point 7 to point 9 alters the text of both, so both report 49. Editing 62
  // alters neither text and must stay silent.
  const Case cases[] = {
      {"a code renamed", [&](POExecutionContext* at) { Obj(8)->set_Value(1, Text("OAK"), 0, 1, at); }, {49}, {}, {}},
      {"a code moved to another point", [&](POExecutionContext* at) { Obj(8)->set_Object(48, Obj(9), 1, at, -1); },
       {49}, {49}, {}},
      {"a code destroyed", [&](POExecutionContext* at) { Obj(13)->DestroyObject(1, at); }, {}, {}, {49}},
      {"a code's control code edited", [&](POExecutionContext* at) { Obj(10)->set_Value(62, Text("B"), 0, 1, at); },
       {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a context of its own, rolled back after it.
    POExecutionContext step;
    step.Init("Step", env.Get(), true);
    c.change(&step);
    EXPECT_EQ(Events(CLSID_HostPoint, Obj(7)), c.on_p1);
    EXPECT_EQ(Events(CLSID_HostPoint, Obj(9)), c.on_p2);
    EXPECT_EQ(Events(CLSID_HostPoint, Obj(12)), c.on_p4);
    // Rolling back has to drop the events as well as the change: the second case makes points 7
    // and 9 report 49, and the third expects nothing from either.
    step.Release(false, false);
  }
  EXPECT_EQ(TextAt(Obj(7), 49), "TREE");
  EXPECT_EQ(TextAt(Obj(12), 49), "FENCE") << "rolled back";
}

TEST_F(SurveyEventsTest, DesignLinkIsTheNewestLinkNamingThePointAndItsChangesAreThePointsEvent) {
  EXPECT_FALSE(ObjectAt(Obj(9), 71));
  ComPtr<IPropertyObject> first = New(CLSID_HostDesignLink), second = New(CLSID_HostDesignLink);
  ASSERT_EQ(first->set_Object(3, Obj(11), 1, &ctx, -1), S_OK);
  // The link names the point by 4 and its design point by 3. Nothing is written to point 9 itself:
  // its 71 is found from the links that name it.
  ASSERT_EQ(first->set_Object(4, Obj(9), 1, &ctx, -1), S_OK);
  EXPECT_EQ(ObjectAt(Obj(9), 71).Get(), first.Get());
  EXPECT_EQ(Events(CLSID_HostPoint, Obj(9)), (std::vector<int32_t>{71}));
  EXPECT_TRUE(Events(CLSID_HostPoint, Obj(11)).empty()) << "the design point itself did not change";
  ASSERT_EQ(second->set_Object(4, Obj(9), 1, &ctx, -1), S_OK);
  EXPECT_EQ(ObjectAt(Obj(9), 71).Get(), second.Get()) << "an import makes a new link every time";
  ASSERT_EQ(second->DestroyObject(1, &ctx), S_OK);
  EXPECT_EQ(ObjectAt(Obj(9), 71).Get(), first.Get());
  EXPECT_FALSE(ObjectAt(Obj(7), 71));
  POExecutionContext step;
  // Point 9 already has a 71 from the writes above. A context of its own shows that changing the
  // link's 3 is enough to raise the event again.
  step.Init("Step", env.Get(), true);
  ASSERT_EQ(first->set_Object(3, Obj(7), 1, &step, -1), S_OK);
  EXPECT_EQ(Events(CLSID_HostPoint, Obj(9)), (std::vector<int32_t>{71})) << "its design point changed";
  EXPECT_TRUE(Events(CLSID_HostPoint, Obj(7)).empty());
  step.Release(false, false);
}
