// The job's events: its own connection point for COM sinks, and the
// listener it keeps on its layer set for as long as it lives, which must
// not keep the job alive.
#include <functional>

#include "platform/framework/events_connection_point.h"
#include "project/object/tests/project_module_fixture.h"

namespace {

// A sink that counts its own references and writes down what it hears.
class EventsSink : public IPropertyObjectEvents {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (iid != IID_IUnknown && iid != IID_OF(IPropertyObjectEvents)) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyObjectEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT OnModifyPost(const TModifyPost& post) override {
    actions.push_back(post.GetAction());
    if (on_post) on_post();
    return S_OK;
  }
  int Count(int32_t action) const {
    int n = 0;
    for (int32_t a : actions) n += a == action;
    return n;
  }

  int refs = 1;  // the test's own
  std::vector<int32_t> actions;
  std::function<void()> on_post;
};

// Told when the object it watches is gone: its post hub goes with it.
class GoneWatch : public TPOPostTarget {
 public:
  void Detach(IUnknown*) override { gone = true; }
  bool gone = false;
};

class ProjectEvents : public ProjectModuleTest {
 protected:
  // A job that only the test holds (the fixture keeps no reference).
  ComPtr<IPropertyObject> OwnProject() {
    ComPtr<IPropertyObject> project;
    EXPECT_EQ(KVCoGetNewObj(CLSID_KorvelToolsProject, env_.Get(), &project), S_OK);
    return project;
  }
};

TEST_F(ProjectEvents, TheJobIsItsOwnEventsConnectionPoint) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IConnectionPoint> point = As<IConnectionPoint>(project.Get());
  ASSERT_TRUE(point);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_OF(IPropertyObjectEvents));

  EventsSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(sink.refs, 2) << "the point holds its sink";
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Bridge"), S_OK);
  ASSERT_EQ(SetText(project.Get(), kJobKind, "Site job"), S_OK);  // a value of the job base object
  EXPECT_EQ(sink.Count(kJobComment), 1);
  EXPECT_EQ(sink.Count(kJobKind), 1);
  // Without notice nothing is heard.
  ASSERT_EQ(project->set_Value(kJobComment, TBinValue<YString>("Quiet"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(sink.Count(kJobComment), 1);

  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(sink.refs, 1);
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Road"), S_OK);
  EXPECT_EQ(sink.Count(kJobComment), 1);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

TEST_F(ProjectEvents, OnlySinksOfTheJobsEventsAreAdvised) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IConnectionPoint> point = As<IConnectionPoint>(project.Get());
  ASSERT_TRUE(point);
  ComPtr<IPropertyObject> layer = New(CLSID_HostLayer);
  DWORD cookie = 7;
  EXPECT_EQ(point->Advise(layer.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
  EventsSink sink;
  EXPECT_EQ(point->Advise(&sink, nullptr), E_POINTER);
  EXPECT_EQ(sink.refs, 1);
  EXPECT_EQ(point->EnumConnections(nullptr), E_NOTIMPL);
}

TEST_F(ProjectEvents, ASinkMayUnadviseWhileItHearsAPost) {
  ComPtr<IPropertyObject> project = NewProject();
  ComPtr<IConnectionPoint> point = As<IConnectionPoint>(project.Get());
  EventsSink first, second;
  DWORD first_cookie = 0, second_cookie = 0;
  ASSERT_EQ(point->Advise(&first, &first_cookie), S_OK);
  ASSERT_EQ(point->Advise(&second, &second_cookie), S_OK);
  first.on_post = [&] { point->Unadvise(first_cookie); };
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Bridge"), S_OK);
  ASSERT_EQ(SetText(project.Get(), kJobComment, "Road"), S_OK);
  EXPECT_EQ(first.Count(kJobComment), 1);
  EXPECT_EQ(first.refs, 1);
  EXPECT_EQ(second.Count(kJobComment), 2);
  EXPECT_EQ(point->Unadvise(second_cookie), S_OK);
}

TEST_F(ProjectEvents, AClosedAndReleasedJobIsFreedAndLetsGoOfItsSinks) {
  for (bool close : {true, false}) {
    GoneWatch watch;
    TPropertyObjectEventsImpl watching(&watch);
    EventsSink sink;
    {
      ComPtr<IPropertyObject> project = OwnProject();
      ASSERT_TRUE(project);
      ASSERT_EQ(watching.Attach(project.Get()), S_OK);
      // A job in use: layers, a point on one, its layer set asked for.
      ComPtr<IPropertyObject> layer = New(CLSID_HostLayer);
      ASSERT_EQ(SetText(layer.Get(), 1, "Fences"), S_OK);
      ASSERT_EQ(layer->set_Object(kJobMembers, project.Get(), 0, nullptr, -1), S_OK);
      ComPtr<IPropertyObject> point = New(CLSID_HostPoint);
      ASSERT_EQ(point->set_Object(kJobMembers, project.Get(), 0, nullptr, -1), S_OK);
      ASSERT_EQ(point->set_Object(64, layer.Get(), 0, nullptr, -1), S_OK);
      ComPtr<IPropertyObjectSet> layers;
      ASSERT_EQ(project->get_Members(kJobLayers, &CLSID_HostLayer, &layers), S_OK);
      EXPECT_EQ(layers->count(), 1u);
      DWORD cookie = 0;
      ASSERT_EQ(As<IConnectionPoint>(project.Get())->Advise(&sink, &cookie), S_OK);
      if (close) {
        ASSERT_EQ(As<IKorvelToolsProject>(project.Get())->Close(), S_OK);
      }
    }
    EXPECT_TRUE(watch.gone) << (close ? "closed" : "not closed") << ": the job outlived its last reference";
    EXPECT_EQ(sink.refs, 1) << "the sink still advised is released with the job";
  }
}

}  // namespace
