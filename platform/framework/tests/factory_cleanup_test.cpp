#include <gtest/gtest.h>

#include "platform/framework/tests/test_classes.h"

namespace {

// A factory that keeps a store of its own and saves it in Cleanup.
class StoreKeepingFactory : public TestFactory {
 public:
  StoreKeepingFactory(const CLSID& clsid, HRESULT answer, int* calls)
      : TestFactory(clsid, [](IPropertyObject**, IUnknown*) { return E_NOTIMPL; }), answer_(answer), calls_(calls) {}
  HRESULT Cleanup() override {
    ++*calls_;
    return answer_;
  }

 private:
  HRESULT answer_;
  int* calls_;
};

TEST(FactoryCleanup, EveryKnownFactorySavesAndTheFirstFailureIsAnswered) {
  int saved = 0;
  int failed = 0;
  TComObject<StoreKeepingFactory>* saving = nullptr;
  TComObject<StoreKeepingFactory>* failing = nullptr;
  TComObject<StoreKeepingFactory>::Create(&saving, MakeGuid("5d2a0c11-7e41-4b8a-9c3d-00000000c1e1"), S_OK, &saved);
  TComObject<StoreKeepingFactory>::Create(&failing, MakeGuid("5d2a0c11-7e41-4b8a-9c3d-00000000c1e2"),
                                          STG_E_ACCESSDENIED, &failed);
  ASSERT_EQ(saving->Init(nullptr, 0, "SavingStore"), S_OK);
  ASSERT_EQ(failing->Init(nullptr, 0, "FailingStore"), S_OK);

  EXPECT_EQ(KVCleanupPropertyObjectFactories(), STG_E_ACCESSDENIED);
  EXPECT_EQ(saved, 1);  // a failing neighbour does not stop the others
  EXPECT_EQ(failed, 1);
  // Dropped factories leave the table with their last reference.
  saving->Release();
  failing->Release();
  EXPECT_EQ(KVCleanupPropertyObjectFactories(), S_OK);
  EXPECT_EQ(saved, 1);
}

}  // namespace
