// Property-object classes served by a real module: its object map, its
// static factory getters and its lock count, seen from outside.
#include "framework/module/tests/property_test_ids.h"
#include "framework/module/tests/test_modules.h"
#include "framework/values/typed_value.h"
#include "platform/framework/yqcom.h"

namespace {

class PropertyObjectModule : public ::testing::Test {
 protected:
  void SetUp() override {
    gamma_ = LoadTestModule("gamma");
    ASSERT_NE(gamma_, nullptr);
    get_ = TestModuleEntry<DllGetClassObjectFn>(gamma_, "DllGetClassObject");
    can_unload_ = TestModuleEntry<DllCanUnloadNowFn>(gamma_, "DllCanUnloadNow");
    ASSERT_TRUE(get_ && can_unload_);
  }
  IPropertyObjectFactory* Export(const char* name) {
    auto fn = TestModuleEntry<KvTestFactoryFn>(gamma_, name);
    return fn ? static_cast<IPropertyObjectFactory*>(fn()) : nullptr;
  }
  ComPtr<IPropertyObjectFactory> FromRow(REFCLSID clsid) {
    ComPtr<IPropertyObjectFactory> f;
    EXPECT_EQ(get_(clsid, IID_OF(IPropertyObjectFactory), f.AsVoidOut()), S_OK);
    return f;
  }
  void* gamma_ = nullptr;
  DllGetClassObjectFn get_ = nullptr;
  DllCanUnloadNowFn can_unload_ = nullptr;
};

}  // namespace

TEST_F(PropertyObjectModule, RowAndStaticGetterGiveOneFactory) {
  ComPtr<IPropertyObjectFactory> from_row = FromRow(CLSID_GammaItem);
  ASSERT_TRUE(from_row);
  EXPECT_EQ(from_row.Get(), Export("KvTestItemFactory"));
  EXPECT_EQ(from_row->get_name(), "GammaItem");
  EXPECT_EQ(KVFindPropertyObjectFactory(CLSID_GammaItem), from_row.Get());
}

TEST_F(PropertyObjectModule, FactoryWithARowLocksTheModuleFromItsThirdReference) {
  IPropertyObjectFactory* factory = FromRow(CLSID_GammaItem).Get();  // the row keeps it
  EXPECT_EQ(can_unload_(), S_OK) << "the module's own two references hold no lock";
  EXPECT_EQ(factory->AddRef(), 3u);
  EXPECT_EQ(can_unload_(), S_FALSE);
  EXPECT_EQ(factory->AddRef(), 4u);
  EXPECT_EQ(factory->Release(), 3u);
  EXPECT_EQ(can_unload_(), S_FALSE);
  EXPECT_EQ(factory->Release(), 2u);
  EXPECT_EQ(can_unload_(), S_OK);
}

TEST_F(PropertyObjectModule, OptionsFactoryLocksTheModuleFromItsFirstClient) {
  IPropertyObjectFactory* options = Export("KvTestOptionsFactory");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(can_unload_(), S_OK);
  {
    ComPtr<IPropertyObjectFactory> client(options);
    EXPECT_EQ(can_unload_(), S_FALSE);
    ComPtr<IPropertyObject> object;
    EXPECT_EQ(client->CreateInstance(nullptr, IID_OF(IPropertyObject), object.AsVoidOut()), E_NOTIMPL);
  }
  EXPECT_EQ(can_unload_(), S_OK);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_(CLSID_GammaOptions, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE) << "it has no row";
}

TEST_F(PropertyObjectModule, FailedInitialisationIsNotCachedAndRunsAgain) {
  auto refuse = TestModuleEntry<KvTestSetFlakyFn>(gamma_, "KvTestSetFlakyRefusal");
  auto inits = TestModuleEntry<KvTestCountFn>(gamma_, "KvTestFlakyInits");
  ASSERT_TRUE(refuse && inits);
  refuse(1);
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(get_(CLSID_GammaFlaky, IID_IUnknown, &out), kGammaInitRefused);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Export("KvTestFlakyFactory"), nullptr);
  EXPECT_EQ(get_(CLSID_GammaFlaky, IID_IUnknown, &out), kGammaInitRefused);
  EXPECT_EQ(inits(), 3);
  EXPECT_EQ(can_unload_(), S_OK);

  refuse(0);
  ComPtr<IPropertyObjectFactory> made = FromRow(CLSID_GammaFlaky);
  ASSERT_TRUE(made);
  EXPECT_EQ(Export("KvTestFlakyFactory"), made.Get());
  EXPECT_EQ(FromRow(CLSID_GammaFlaky).Get(), made.Get());
  EXPECT_EQ(inits(), 4);
}

TEST_F(PropertyObjectModule, OwnerIsInPlaceWhenFinalConstructionRuns) {
  ComPtr<IPropertyObject> folder, item, loose;
  {
    ComPtr<IPropertyObjectFactory> factory = FromRow(CLSID_GammaItem);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_OF(IPropertyObject), folder.AsVoidOut()), S_OK);
    ASSERT_EQ(factory->CreateInstance(folder.Get(), IID_OF(IPropertyObject), item.AsVoidOut()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_OF(IPropertyObject), loose.AsVoidOut()), S_OK);
  }
  uint8_t owned = 0;
  ASSERT_EQ(item->get_Value_raw(4, &owned, 0), S_OK);
  EXPECT_EQ(owned, 1);
  ComPtr<IPropertyObject> owner;
  ASSERT_EQ(item->get_Object(50, &owner, 0), S_OK);
  EXPECT_EQ(owner.Get(), folder.Get());
  ASSERT_EQ(loose->get_Value_raw(4, &owned, 0), S_OK);
  EXPECT_EQ(owned, 0);
  EXPECT_EQ(can_unload_(), S_OK) << "live property objects hold no lock";
}

TEST_F(PropertyObjectModule, TwoModulesShareOneClassCollectionButKeepTheirOwnState) {
  void* beta = LoadTestModule("beta");
  ASSERT_NE(beta, nullptr);
  auto gamma_collection = TestModuleEntry<KvTestClassCollectionFn>(gamma_, "KvTestClassCollection");
  auto beta_collection = TestModuleEntry<KvTestClassCollectionFn>(beta, "KvTestClassCollection");
  auto gamma_locks = TestModuleEntry<KvTestCountFn>(gamma_, "KvTestModuleLocks");
  auto beta_locks = TestModuleEntry<KvTestCountFn>(beta, "KvTestModuleLocks");
  ASSERT_TRUE(gamma_collection && beta_collection && gamma_locks && beta_locks);

  auto adopt = [](void* set) { return ComPtr<IPropertyObjectSet>::Adopt(static_cast<IPropertyObjectSet*>(set)); };
  ComPtr<IPropertyObjectSet> from_gamma = adopt(gamma_collection(&CLSID_KvTestShared));
  ComPtr<IPropertyObjectSet> from_beta = adopt(beta_collection(&CLSID_KvTestShared));
  ASSERT_TRUE(from_gamma && from_beta);
  EXPECT_EQ(from_gamma.Get(), from_beta.Get());

  ComPtr<IPropertyObjectFactory> factory = FromRow(CLSID_GammaItem);  // locks gamma only
  ComPtr<IPropertyObject> item;
  ASSERT_EQ(KVCreatePropertyObject(factory.Get(), nullptr, &item), S_OK);
  ASSERT_EQ(item->set_Value(1, TBinValue<YString>("shared"), 0, 0, nullptr), S_OK);
  const uint32_t before = from_beta->count();
  ASSERT_EQ(from_gamma->insert(item.Get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(from_beta->count(), before + 1);
  ComPtr<IPropertyObject> found;
  EXPECT_EQ(from_beta->find_by_key(TBinValue<YString>("shared"), &found), S_OK);
  EXPECT_EQ(found.Get(), item.Get());

  EXPECT_EQ(gamma_locks(), 1);
  EXPECT_EQ(beta_locks(), 0);
  EXPECT_EQ(from_beta->erase(item.Get(), 0, nullptr), S_OK);
}
