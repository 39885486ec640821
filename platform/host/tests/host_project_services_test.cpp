// What an export and the Earth views ask of a project environment: the job
// by its class, the views' settings objects and the object filter of runs
// given none.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/com/registry.h"
#include "platform/framework/tests/test_classes.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/ui/clock.h"

namespace {

// Answers the opposite of the filter served by default, so a single Test() call tells which of the
// two was served.
class RejectAll : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~RejectAll() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject*) override { return kFilterRejects; }
};

// Builds the chain the tests ask along: a root, a project made in it, and a project environment
// opened for that project.
struct ProjectServicesTest : ::testing::Test {
  ProjectServicesTest() {
    char tmpl[] = "/tmp/kvhostproj-XXXXXX";
    dir = mkdtemp(tmpl);
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    // The object classes have to be registered before KVCoGetNewObj below can make a project from
    // its class id.
    RegisterHostObjectModel();
    KVCoCreateHostEnvironment(nullptr, nullptr, &root);
    EXPECT_EQ(KVCoGetNewObj(CLSID_HostProject, root.Get(), &project), S_OK);
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project.Get(), &env), S_OK);
  }
  // The project environment goes before the project it was opened for, and the root after both.
  ~ProjectServicesTest() override {
    env.Reset();
    // The constructor only uses EXPECT, so a project that could not be created still gets here as
    // null.
    if (project) project->DestroyObject(0, nullptr);
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  // Queries anew at each call, so it shows the filter in force at that moment.
  ComPtr<IObjectFilter> ServedFilter(IUnknown* environment) {
    ComPtr<IServiceProvider> provider;
    environment->QueryInterface(IID_OF(IServiceProvider), provider.AsVoidOut());
    ComPtr<IObjectFilter> filter;
    EXPECT_EQ(provider->QueryService(IID_OF(IObjectFilter), IID_OF(IObjectFilter), filter.AsVoidOut()), S_OK);
    return filter;
  }

  std::string dir;
  ComPtr<IUnknown> root, env;
  ComPtr<IPropertyObject> project;
};

TEST_F(ProjectServicesTest, TheProjectAnswersForEveryClassItIs) {
  // The project counts as all three classes, so each must lead to the same object, whether the
  // environment or the project is asked.
  for (const CLSID& clsid : {CLSID_HostProject, CLSID_HostJob, CLSID_HostFileObject}) {
    ComPtr<IPropertyObject> answered;
    ASSERT_EQ(KVCoGetProjectOptions(env.Get(), clsid, &answered), S_OK);
    EXPECT_EQ(answered.Get(), project.Get()) << "the job, never a new empty object";
    // Cleared first, so that the second answer cannot be the first one left over.
    answered.Reset();
    ASSERT_EQ(KVCoGetProjectOptions(project.Get(), clsid, &answered), S_OK) << "asked of the project itself";
    EXPECT_EQ(answered.Get(), project.Get());
  }
  ComPtr<IPropertyObject> units;
  // The project is not of this class, so the environment gives a separate options object, while
  // the project itself refuses the same question below.
  ASSERT_EQ(KVCoGetProjectOptions(env.Get(), CLSID_HostUnitOptions, &units), S_OK);
  EXPECT_NE(units.Get(), project.Get());
  EXPECT_EQ(units->is_CLSID(CLSID_HostUnitOptions), S_OK);
  ComPtr<IPropertyObject> none;
  EXPECT_EQ(KVCoGetProjectOptions(project.Get(), CLSID_HostUnitOptions, &none), E_INVALIDARG);
}

TEST_F(ProjectServicesTest, TheEnvironmentServesTheProjectAsItsFileUnderTheHostFileClass) {
  ComPtr<IServiceProvider> provider;
  ASSERT_EQ(env->QueryInterface(IID_OF(IServiceProvider), provider.AsVoidOut()), S_OK);
  ComPtr<IPropertyObject> file;
  ASSERT_EQ(provider->QueryService(CLSID_HostFileObject, IID_OF(IPropertyObject), file.AsVoidOut()), S_OK);
  EXPECT_EQ(file.Get(), project.Get());
  // The same question put to the root fails, so the answer above comes from the project
  // environment's own project.
  ComPtr<IServiceProvider> root_provider;
  ASSERT_EQ(root->QueryInterface(IID_OF(IServiceProvider), root_provider.AsVoidOut()), S_OK);
  ComPtr<IPropertyObject> none;
  EXPECT_EQ(root_provider->QueryService(CLSID_HostFileObject, IID_OF(IPropertyObject), none.AsVoidOut()),
            E_NOINTERFACE)
      << "the root has no project";
}

TEST_F(ProjectServicesTest, EachViewHasOneSettingsObjectFoundByItsClass) {
  for (const CLSID& clsid : {CLSID_HostCadView, CLSID_HostMapView}) {
    ComPtr<IUnknown> from_project, from_root;
    // The object is looked up through the project and through the root. Both give the same one, so
    // projects under one root share a view's settings.
    ASSERT_EQ(KVCoFindObject(env.Get(), clsid, &from_project), S_OK);
    ASSERT_EQ(KVCoFindObject(root.Get(), clsid, &from_root), S_OK);
    EXPECT_EQ(from_project.Get(), from_root.Get()) << "one per root";
    ComPtr<IPropertyObject> settings = from_project.As<IPropertyObject>();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->is_CLSID(clsid), S_OK);
    EXPECT_FALSE(from_project.As<IPropertyObjectCommand>()) << "the settings, not the view command";
    // Properties 12 and 20 must be writable on both views; 22, 29 and 30 are tried on the map view
    // only, after the loop.
    EXPECT_EQ(settings->set_Value(12, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr), S_OK);
    EXPECT_EQ(settings->set_Value(20, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr), S_OK);
  }
  ComPtr<IUnknown> map;
  ASSERT_EQ(KVCoFindObject(env.Get(), CLSID_HostMapView, &map), S_OK);
  ComPtr<IPropertyObject> settings = map.As<IPropertyObject>();
  for (int32_t id : {22, 29, 30})
    EXPECT_EQ(settings->set_Value(id, TStoredBinValue::Of(kBinUnsigned, uint8_t{1}), 0, 0, nullptr), S_OK) << id;
}

TEST_F(ProjectServicesTest, ExportsGivenNoFilterTakeEveryObjectUnlessTheHostServesOne) {
  TComPropertyObject item = NewItem("anything");
  // With no filter set, a query still gives a filter object and not an error, so an export need
  // not handle a missing one.
  EXPECT_EQ(ServedFilter(env.Get())->Test(item.get()), kFilterAccepts);
  EXPECT_EQ(ServedFilter(root.Get())->Test(item.get()), kFilterAccepts);
  TComObject<RejectAll>* reject = nullptr;
  TComObject<RejectAll>::Create(&reject);
  auto rejecting = ComPtr<IObjectFilter>::Adopt(reject);
  // The filter is set on the root after the project environment was opened, and the environment
  // serves it all the same, so it looks the filter up at each query.
  ASSERT_EQ(KVCoSetObjectFilterService(root.Get(), rejecting.Get()), S_OK);
  EXPECT_EQ(ServedFilter(env.Get()).Get(), rejecting.Get()) << "a project without its own takes the root's";
  // Null takes the host's filter away and brings back the one that accepts everything.
  ASSERT_EQ(KVCoSetObjectFilterService(root.Get(), nullptr), S_OK);
  EXPECT_EQ(ServedFilter(env.Get())->Test(item.get()), kFilterAccepts);
  // A property object is no host environment and cannot take a filter.
  EXPECT_EQ(KVCoSetObjectFilterService(item.get(), nullptr), E_INVALIDARG);
}

TEST_F(ProjectServicesTest, TheSelectionSourceTakesSinks) {
  ComPtr<IServiceProvider> provider;
  env->QueryInterface(IID_OF(IServiceProvider), provider.AsVoidOut());
  ComPtr<IPropertyObjectSelectionDisp> disp;
  // The two ids differ: the first names the service, the second the interface wanted from it.
  ASSERT_EQ(provider->QueryService(IID_OF(IPropertyObjectSelectionSource), IID_OF(IPropertyObjectSelectionDisp),
                                   disp.AsVoidOut()),
            S_OK);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  uint32_t count = 7;
  EXPECT_EQ(disp->GetSinkCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

}  // namespace
