/*
 * Tests what a host environment serves to its callers: the module set, the selection source, the
 * window, settings, undoable deletion, the current filter and the user-interface update count. The
 * fixture redirects the registry file and the clock, then creates one root environment; tests hang
 * project environments under it and ask either for a service through IServiceProvider. Many checks
 * compare what a project gives with what the root gives, which shows whether the two share state.
 * The last test builds its own root and does without the fixture's redirection.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "platform/com/registry.h"
#include "platform/framework/commands/korvel_categories.h"
#include "platform/framework/stored_value.h"
#include "platform/framework/tests/test_classes.h"
#include "platform/framework/undo.h"
#include "platform/host/common_object_filter.h"
#include "platform/host/current_filter.h"
#include "platform/host/host_calls.h"
#include "platform/host/host_environment.h"
#include "platform/host/user_interface_update.h"
#include "platform/ui/clock.h"
#include "platform/ui/window.h"

namespace {

// Differs from CLSID_TestItem, the class the items themselves report, so a lookup that returns it
// can only have taken it from the host's own record.
constexpr CLSID kKeptClass = MakeGuid("b0000000-0000-0000-0000-0000000000c1");

class AcceptAll : public TComObjectRoot, public IObjectFilter {
 public:
  virtual ~AcceptAll() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) { return kv::QueryInterfaceList<IObjectFilter>(this, iid, ppv); }
  HRESULT Test(IPropertyObject*) override { return kFilterAccepts; }
};

// A job that is its own selection source.
class SelectingJob : public TestItem, public TKorvelToolsFileSelectionSource {
 public:
  // Both interfaces have to be listed here: inheriting the selection source is not enough, since a
  // query for an interface missing from the list would not find it.
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject, IPropertyObjectSelectionSource>(this, iid, ppv);
  }
};

struct HostServicesTest : ::testing::Test {
  HostServicesTest() {
    char tmpl[] = "/tmp/kvhostsvc-XXXXXX";
    dir = mkdtemp(tmpl);
    // The registry file and the clock are replaced before the root is created, so the root starts
    // out with the temporary ones.
    kv::SetRegistryFile(dir + "/registry.reg");
    kvui::SetClock(std::make_shared<kvui::VirtualClock>(0, true));
    KVCoCreateHostEnvironment(nullptr, nullptr, &root);
  }
  ~HostServicesTest() override {
    // The root goes first, while the temporary registry file and the virtual clock are still in
    // place; as a member it would otherwise be released only after this body.
    root.Reset();
    kvui::SetClock(nullptr);
    kv::SetRegistryFile("");
    std::filesystem::remove_all(dir);
  }
  // Asks the environment for IServiceProvider and that for the service. The environment must
  // support the interface, as the provider is used at once. A failed query is recorded with
  // EXPECT, because ASSERT needs a function returning void, so the caller may get an empty
  // pointer.
  template <class I>
  ComPtr<I> Service(IUnknown* environment, REFGUID service) {
    ComPtr<IServiceProvider> provider;
    environment->QueryInterface(IID_OF(IServiceProvider), provider.AsVoidOut());
    ComPtr<I> out;
    EXPECT_EQ(provider->QueryService(service, IID_OF(I), out.AsVoidOut()), S_OK);
    return out;
  }
  ComPtr<IUnknown> ProjectEnvironment(IPropertyObject* project) {
    ComPtr<IUnknown> env;
    EXPECT_EQ(KVCoCreateProjectEnvironment(root.Get(), project, &env), S_OK);
    return env;
  }
  // Makes a replacing selection with the accept-all filter, then reads it back as names. The
  // result is therefore everything the environment's source covers, in the order of the selection.
  std::vector<YString> SelectAll(IUnknown* environment) {
    auto source = Service<IPropertyObjectSelectionSource>(environment, IID_OF(IPropertyObjectSelectionSource));
    TComObject<AcceptAll>* all = nullptr;
    TComObject<AcceptAll>::Create(&all);
    auto filter = ComPtr<IObjectFilter>::Adopt(all);
    EXPECT_EQ(source->SelectByFilter(environment, filter.Get(), kSelectReplace, 0, 0), S_OK);
    ComPtr<IPropertyObjectSet> selection;
    EXPECT_EQ(source->GetSelection(&selection), S_OK);
    return Names(selection.Get());
  }

  std::string dir;
  ComPtr<IUnknown> root;
};

TEST_F(HostServicesTest, ProjectsShareTheRootsDefaultModuleSet) {
  TComPropertyObject project = NewItem("job");
  auto env = ProjectEnvironment(project.get());
  auto from_root = Service<IRegObjInformation>(root.Get(), CATID_KorvelDefaultModuleSet);
  auto from_project = Service<IRegObjInformation>(env.Get(), CATID_KorvelDefaultModuleSet);
  ASSERT_TRUE(from_root);
  // Equal pointers mean one shared object and not two equal sets; the ASSERT before it keeps two
  // empty pointers from passing.
  EXPECT_EQ(from_root.Get(), from_project.Get());
}

TEST_F(HostServicesTest, TheModuleSetNamesTheClassOfAnObjectTheHostKeeps) {
  auto modules = Service<IRegObjInformation>(root.Get(), CATID_KorvelDefaultModuleSet);
  TComPropertyObject kept = NewItem("kept");
  ASSERT_EQ(THostEnvironment::From(root.Get())->AddHostObject(kKeptClass, kept.get()), S_OK);
  CLSID clsid{};
  EXPECT_EQ(modules->GetObjectClassId(kept.get(), &clsid), S_OK);
  EXPECT_EQ(clsid, kKeptClass);
  TComPropertyObject other = NewItem("other");
  EXPECT_EQ(modules->GetObjectClassId(other.get(), &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestItem);
  EXPECT_EQ(modules->GetObjectClassId(root.Get(), &clsid), E_NOINTERFACE);
  // The set outlives its environment without reaching back into it.
  root.Reset();
  // The same object gives CLSID_TestItem where it gave kKeptClass before: the host's record no
  // longer counts, and the object's own class is used.
  EXPECT_EQ(modules->GetObjectClassId(kept.get(), &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestItem);
}

TEST_F(HostServicesTest, TheSelectionSourceIsTheJobsOwnElseTheEnvironmentsOverTheJob) {
  TComPropertyObject plain = NewItem("plain");
  NewItem("p1", plain.get());
  NewItem("p2", plain.get());
  EXPECT_EQ(SelectAll(ProjectEnvironment(plain.get()).Get()), (std::vector<YString>{"p1", "p2"}));
  // The root has no job to list, so the selection succeeds and is empty.
  EXPECT_TRUE(SelectAll(root.Get()).empty());

  TComObject<SelectingJob>* j = nullptr;
  TComObject<SelectingJob>::Create(&j);
  auto job = ComPtr<TComObject<SelectingJob>>::Adopt(j);
  job->InitFile(j);
  auto env = ProjectEnvironment(j);
  auto source = Service<IPropertyObjectSelectionSource>(env.Get(), IID_OF(IPropertyObjectSelectionSource));
  // The job inherits several interfaces, each at its own address, so the cast picks the one that
  // the service call returned.
  EXPECT_EQ(source.Get(), static_cast<IPropertyObjectSelectionSource*>(j));
}

TEST_F(HostServicesTest, EveryEnvironmentOfARootHasTheRootsWindow) {
  HWND window = KVCoGetWindow(root.Get());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindow(window));
  TComPropertyObject project = NewItem("job");
  EXPECT_EQ(KVCoGetWindow(ProjectEnvironment(project.get()).Get()), window);
  EXPECT_EQ(KVCoGetWindow(nullptr), nullptr);
  TComPropertyObject not_an_environment = NewItem("x");
  EXPECT_EQ(KVCoGetWindow(not_an_environment.get()), nullptr);
}

// An options object or a job reaches the settings and the window of the
// root it belongs to: the root keeps it, or one of the root's environments
// serves it.
TEST_F(HostServicesTest, APropertyObjectOfARootReachesTheRootsSettingsAndWindow) {
  ASSERT_EQ(WriteProperty(root.Get(), "ServiceAddress", TStoredBinValue::Text("example.org:8080"), CLSID_Options),
            S_OK);
  TComPropertyObject project = NewItem("job");
  auto env = ProjectEnvironment(project.get());
  ComPtr<IPropertyObject> options;
  ASSERT_EQ(KVCoGetProjectOptions(env.Get(), CLSID_TestItem, &options), S_OK);
  TComPropertyObject kept = NewItem("kept by the root");
  ASSERT_EQ(THostEnvironment::From(root.Get())->AddHostObject(kKeptClass, kept.get()), S_OK);
  for (IUnknown* object : {static_cast<IUnknown*>(project.get()), static_cast<IUnknown*>(options.Get()),
                           static_cast<IUnknown*>(kept.get())}) {
    // A fresh value for each object, so that a read that leaves it untouched cannot pass with the
    // previous object's answer.
    TStoredBinValue read = TStoredBinValue::Text("");
    EXPECT_EQ(ReadProperty(object, "ServiceAddress", read, CLSID_Options), S_OK);
    EXPECT_TRUE(read.SameAs(TStoredBinValue::Text("example.org:8080")));
    EXPECT_EQ(KVCoGetWindow(object), KVCoGetWindow(root.Get()));
  }
  ASSERT_EQ(WriteProperty(options.Get(), "ServiceAddress", TStoredBinValue::Text("other"), CLSID_Options), S_OK);
  TStoredBinValue read = TStoredBinValue::Text("");
  ASSERT_EQ(ReadProperty(root.Get(), "ServiceAddress", read, CLSID_Options), S_OK);
  EXPECT_TRUE(read.SameAs(TStoredBinValue::Text("other"))) << "one store for the root and its objects";

  // An object no environment serves has the host's settings (the process's
  // root environment's), but no window.
  TComPropertyObject stray = NewItem("no environment's");
  // This is a different environment from the fixture's root, whose store holds "other" by now.
  // Reading "host" through the stray object shows which of the two was asked.
  ComPtr<IUnknown> process_root;
  ASSERT_EQ(KVCoGetRootEnvironment(&process_root), S_OK);
  ASSERT_EQ(WriteProperty(process_root.Get(), "ServiceAddress", TStoredBinValue::Text("host"), CLSID_Options), S_OK);
  EXPECT_EQ(ReadProperty(stray.get(), "ServiceAddress", read, CLSID_Options), S_OK);
  EXPECT_TRUE(read.SameAs(TStoredBinValue::Text("host")));
  EXPECT_EQ(KVCoGetWindow(stray.get()), nullptr);
}

TEST_F(HostServicesTest, DeletingObjectsIsOneUndoStepOfTheEnvironment) {
  TComPropertyObject project = NewItem("job");
  auto env = ProjectEnvironment(project.get());
  TComPropertyObject a = NewItem("a", project.get());
  TComPropertyObject b = NewItem("b", project.get());
  NewItem("c", project.get());
  // A live view of the job's members: it follows the owner relation, so it shrinks on deletion and
  // grows again on undo without being filled anew.
  TComPropertyObjectSet owned(project.get(), kPropOwner, nullptr);
  TComPropertyObjectSet doomed = TComPropertyObjectSet::NewObj(1, false);
  doomed.insert(a.get(), false);
  doomed.insert(b.get(), false);
  ASSERT_EQ(KVCoDeleteObjects(doomed.get(), env.Get(), true), S_OK);
  EXPECT_EQ(Names(owned.get()), (std::vector<YString>{"c"}));
  EXPECT_EQ(a->GetMapObject()->IsDestroyed(), true);

  ComPtr<IOleUndoManager> undo = Service<IOleUndoManager>(env.Get(), IID_OF(IOleUndoManager));
  // A null unit stands for the most recent one on the undo stack. This one call has to bring back
  // both a and b, which would fail if each deletion were its own unit.
  ASSERT_EQ(undo->UndoTo(nullptr), S_OK);
  std::vector<YString> back = Names(owned.get());
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, (std::vector<YString>{"a", "b", "c"}));
  EXPECT_EQ(a->GetMapObject()->IsDestroyed(), false);
}

TEST_F(HostServicesTest, DeletingALiveMemberSetOutsideAnEnvironmentDestroysEveryMember) {
  TComPropertyObject folder = NewItem("folder");
  NewItem("a", folder.get());
  NewItem("b", folder.get());
  TComPropertyObjectSet owned(folder.get(), kPropOwner, nullptr);
  // The set loses members while it is being worked through. A walk by rising index would delete a,
  // find b moved to index 0 and stop at index 1, leaving one member behind.
  EXPECT_EQ(KVCoDeleteObjects(owned.get(), nullptr, false), S_OK);
  EXPECT_EQ(owned.count(), 0u);
  EXPECT_EQ(KVCoDeleteObjects(nullptr, nullptr, false), E_POINTER);
}

}  // namespace

// The current filter and the user-interface update belong to the root: a
// project environment reads and counts there.
TEST(HostRootServices, CurrentFilterAndUserInterfaceUpdatesAreTheRoots) {
  ComPtr<IUnknown> root, first, second;
  ASSERT_EQ(KVCoCreateHostEnvironment(nullptr, nullptr, &root), S_OK);
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), nullptr, &first), S_OK);
  ASSERT_EQ(KVCoCreateProjectEnvironment(root.Get(), nullptr, &second), S_OK);
  EXPECT_FALSE(KVCoGetCurrentFilter(first.Get())) << "none until one is set";

  ComPtr<IObjectFilter> filter;
  ASSERT_EQ(KVCoCreateCommonObjectFilter(&filter, nullptr, false, false, false, first.Get()), S_OK);
  ASSERT_EQ(KVCoSetCurrentFilter(first.Get(), filter.Get()), S_OK);
  EXPECT_EQ(KVCoGetCurrentFilter(second.Get()).Get(), filter.Get());
  EXPECT_EQ(KVCoGetCurrentFilter(root.Get()).Get(), filter.Get());
  ASSERT_EQ(KVCoSetCurrentFilter(root.Get(), nullptr), S_OK);
  EXPECT_FALSE(KVCoGetCurrentFilter(first.Get()));
  EXPECT_EQ(KVCoSetCurrentFilter(nullptr, filter.Get()), E_INVALIDARG);
  EXPECT_FALSE(KVCoGetCurrentFilter(nullptr));

  EXPECT_EQ(KVCoUserInterfaceUpdateCount(root.Get()), 0u);
  // One update through each project makes two, whichever environment is asked. Counters kept per
  // project would stand at 1 each and leave the root at 0.
  for (IUnknown* environment : {first.Get(), second.Get()}) {
    ComPtr<IServiceProvider> services;
    ASSERT_EQ(environment->QueryInterface(IID_OF(IServiceProvider), services.AsVoidOut()), S_OK);
    ComPtr<IUserInterfaceUpdate> update;
    ASSERT_EQ(services->QueryService(IID_IUserInterfaceUpdate, IID_IUserInterfaceUpdate, update.AsVoidOut()), S_OK);
    EXPECT_EQ(update->UpdateUserInterface(), S_OK);
  }
  EXPECT_EQ(KVCoUserInterfaceUpdateCount(first.Get()), 2u);
  EXPECT_EQ(KVCoUserInterfaceUpdateCount(root.Get()), 2u);
  EXPECT_EQ(KVCoUserInterfaceUpdateCount(nullptr), 0u);
}
