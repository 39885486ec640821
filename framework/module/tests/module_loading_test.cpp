#include <dlfcn.h>

#include "framework/module/tests/test_modules.h"
#include "framework/module/tests/test_probe.h"
#include "platform/com/class_factory.h"
#include "platform/com/stream.h"
#include "platform/objcore/rc_strings.h"

namespace {

class ModuleEntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    alpha_ = LoadTestModule("alpha");
    ASSERT_NE(alpha_, nullptr);
    get_ = TestModuleEntry<DllGetClassObjectFn>(alpha_, "DllGetClassObject");
    can_unload_ = TestModuleEntry<DllCanUnloadNowFn>(alpha_, "DllCanUnloadNow");
    creations_ = TestModuleEntry<int (*)()>(alpha_, "KvTestClassObjectCreations");
    ASSERT_TRUE(get_ && can_unload_ && creations_);
  }
  ComPtr<IClassFactory> Factory(REFCLSID clsid) {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(get_(clsid, IID_IClassFactory, f.AsVoidOut()), S_OK);
    return f;
  }
  void* alpha_ = nullptr;
  DllGetClassObjectFn get_ = nullptr;
  DllCanUnloadNowFn can_unload_ = nullptr;
  int (*creations_)() = nullptr;
};

// An outer object that aggregates a module's object.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner_ ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  ULONG refs = 1;
  ComPtr<IUnknown> inner_;
};

}  // namespace

TEST_F(ModuleEntryPoints, ClassObjectIsCreatedOnceAndAnsweredAgain) {
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(get_(CLSID_AlphaCommand, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(get_(CLSID_AlphaCommand, IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first, second);
  EXPECT_EQ(creations_(), 1);
  first->Release();
  second->Release();
}

TEST_F(ModuleEntryPoints, MissingInterfaceLeavesTheClassObjectCached) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_(CLSID_AlphaCommand, IID_IStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  auto f = Factory(CLSID_AlphaCommand);
  EXPECT_TRUE(f);
  EXPECT_EQ(creations_(), 1);
}

TEST_F(ModuleEntryPoints, UnknownClassAndNullOutputAreRefused) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_(CLSID_BetaCommand, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(get_(CLSID_AlphaCommand, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ModuleEntryPoints, CanUnloadOnlyWithoutHeldFactoriesObjectsOrLocks) {
  EXPECT_EQ(can_unload_(), S_OK) << "the object map's own reference holds no lock";
  {
    auto f = Factory(CLSID_AlphaOptions);
    EXPECT_EQ(can_unload_(), S_FALSE);
    ComPtr<IKvTestProbe> object;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_OF(IKvTestProbe), object.AsVoidOut()), S_OK);
    EXPECT_EQ(object->Tag(), 0xA2u);
    f.Reset();
    EXPECT_EQ(can_unload_(), S_FALSE) << "a live object holds the module";
    EXPECT_EQ(object->ModuleLockCount(), 1);
  }
  EXPECT_EQ(can_unload_(), S_OK);
  auto f = Factory(CLSID_AlphaCommand);
  f->LockServer(1);
  IClassFactory* raw = f.Get();
  f.Reset();
  EXPECT_EQ(can_unload_(), S_FALSE);
  raw->LockServer(0);  // the cached object is still alive in the map
  EXPECT_EQ(can_unload_(), S_OK);
}

TEST_F(ModuleEntryPoints, AggregatedObjectDelegatesToItsOuterObject) {
  auto f = Factory(CLSID_AlphaCommand);
  Outer outer;
  void* out = nullptr;
  EXPECT_EQ(f->CreateInstance(&outer, IID_OF(IKvTestProbe), &out), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, outer.inner_.AsVoidOut()), S_OK);
  f.Reset();
  EXPECT_EQ(can_unload_(), S_FALSE);
  ComPtr<IKvTestProbe> probe;
  ASSERT_EQ(outer.QueryInterface(IID_OF(IKvTestProbe), probe.AsVoidOut()), S_OK);
  EXPECT_EQ(outer.refs, 2u) << "the aggregated object counts on its outer object";
  ComPtr<IUnknown> back;
  ASSERT_EQ(probe->QueryInterface(IID_IUnknown, back.AsVoidOut()), S_OK);
  EXPECT_EQ(back.Get(), &outer);
  back.Reset();
  probe.Reset();
  EXPECT_EQ(outer.refs, 1u);
  outer.inner_.Reset();
  EXPECT_EQ(can_unload_(), S_OK);
}

TEST_F(ModuleEntryPoints, TwoModulesKeepTheirOwnStateAndStrings) {
  void* beta = LoadTestModule("beta");
  ASSERT_NE(beta, nullptr);
  auto beta_get = TestModuleEntry<DllGetClassObjectFn>(beta, "DllGetClassObject");
  ComPtr<IClassFactory> fa = Factory(CLSID_AlphaCommand), fb;
  ASSERT_EQ(beta_get(CLSID_BetaCommand, IID_IClassFactory, fb.AsVoidOut()), S_OK);
  ComPtr<IKvTestProbe> a, b;
  ASSERT_EQ(fa->CreateInstance(nullptr, IID_OF(IKvTestProbe), a.AsVoidOut()), S_OK);
  ASSERT_EQ(fb->CreateInstance(nullptr, IID_OF(IKvTestProbe), b.AsVoidOut()), S_OK);
  ComPtr<IKvTestProbe> a2;
  ASSERT_EQ(fa->CreateInstance(nullptr, IID_OF(IKvTestProbe), a2.AsVoidOut()), S_OK);
  // alpha: its factory and two objects; beta: its factory and one object.
  EXPECT_EQ(a->ModuleLockCount(), 3);
  EXPECT_EQ(b->ModuleLockCount(), 2);
  ASSERT_NE(a->ModuleInstance(), b->ModuleInstance());
  EXPECT_EQ(LoadRCString(a->ModuleInstance(), 1, LANG_EN_US), "Alpha command");
  EXPECT_EQ(LoadRCString(b->ModuleInstance(), 1, LANG_EN_US), "Beta command");
  EXPECT_EQ(LoadRCString(a->ModuleInstance(), 1, LANG_DE_DE), "Alpha-Befehl");
  EXPECT_EQ(LoadRCString(a->ModuleInstance(), 2, LANG_DE_DE), "Alpha neutral");
  EXPECT_EQ(LoadRCString(a->ModuleInstance(), 3, LANG_EN_US), "Two\tparts\nand a backslash \\");
  EXPECT_EQ(LoadRCString(b->ModuleInstance(), 2, LANG_EN_US), "");
}

TEST(ModuleStartUp, RefusedStartUpFailsTheLoadAfterExitInstanceRan) {
  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(kv::LoadComModule(TestModulePath("failing"), &handle), HRESULT_DLL_INIT_FAILED);
  EXPECT_EQ(handle, nullptr);
  // The module stays mapped (modules are never unloaded): look inside.
  void* raw = dlopen(TestModulePath("failing").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(raw, nullptr);
  auto exits = reinterpret_cast<int (*)()>(dlsym(raw, "KvTestExitInstanceCalls"));
  ASSERT_NE(exits, nullptr);
  EXPECT_EQ(exits(), 1);
  EXPECT_EQ(kv::LoadComModule(TestModulePath("failing"), &handle), HRESULT_DLL_INIT_FAILED);
  EXPECT_EQ(exits(), 1) << "a refused module is not started again";
  dlclose(raw);
}

TEST(ModuleStartUp, OnlyEntryPointsAndDocumentedExportsAreVisible) {
  void* alpha = LoadTestModule("alpha");
  ASSERT_NE(alpha, nullptr);
  for (const char* name : {"DllMain", "DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                           "DllUnregisterServer", "KvTestClassObjectCreations"})
    EXPECT_NE(kv::LoadedModuleSymbol(alpha, name), nullptr) << name;
  for (const char* name : {"_Z17GetModuleInstancev", "_Z12GetComModulev", "_Z17KvModuleResourcesv"})
    EXPECT_EQ(kv::LoadedModuleSymbol(alpha, name), nullptr) << name;
}
