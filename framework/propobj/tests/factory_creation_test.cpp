/*
 * Checks how the factories of property-object classes are initialised, shared and counted against
 * the module's lock, and how objects and property classes are built. CreateClassObject and
 * GetFactory must lead to one factory per class, and CreateInstance builds an object, runs its
 * final construction and then asks it for the interface. The lock count and PartSwitches() are
 * shared and outlive a test, so tests compare them with a value read beforehand and put changed
 * switches back. The flaky class is counted from zero, so nothing may ask for its factory before
 * its test does.
 */
#include <gtest/gtest.h>

#include "framework/module/com_module.h"
#include "framework/propobj/property_access.h"
#include "framework/propobj/property_class_creation.h"
#include "framework/propobj/tests/test_part_classes.h"

namespace {

constexpr CLSID CLSID_TestFlaky = MakeGuid("b1000000-0000-4000-8000-000000000010");
// Counts each run of InitFactory, failed ones included.
int g_flaky_inits = 0;
bool g_flaky_fails = true;

// A class whose factory refuses to initialise until told otherwise.
class CTestFlaky : public TComObjectRoot, public TMapPropertyObject, public CPropertyObjectCoClass<CTestFlaky> {
 public:
  class Factory : public TMapPropertyObjectFactory_Obj<CTestFlaky> {
   public:
    // Init runs even when the outcome is to be a failure, so the factory is dropped after its base
    // has been set up, not before.
    HRESULT InitFactory() {
      ++g_flaky_inits;
      HRESULT hr = Init(nullptr, 0, "TestFlaky");
      return g_flaky_fails ? kTestInitFailure : hr;
    }
  };
  using FactoryClass = Factory;
  static const CLSID& GetObjectCLSID() { return CLSID_TestFlaky; }
  KV_BEGIN_CATEGORY_MAP(CTestFlaky)
  KV_END_CATEGORY_MAP()
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<IPropertyObject>(this, iid, ppv);
  }
};

// The count covers the whole module, so only differences between two readings mean anything.
int32_t Locks() { return GetComModule().GetLockCount(); }

}  // namespace

TEST(PropertyObjectFactory, FailedInitialisationLeavesNoFactoryAndRunsAgainNextTime) {
  // Starts as a non-null pointer, so the null expected below must have been written by the failing
  // call. Other tests here use the same trick.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CTestFlaky::CreateClassObject(reinterpret_cast<void*>(&CTestFlaky::CreateInstance), IID_IUnknown,
                                          reinterpret_cast<void**>(&out)),
            kTestInitFailure);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(GetFactory<CTestFlaky>(), nullptr);
  EXPECT_EQ(KVFindPropertyObjectFactory(CLSID_TestFlaky), nullptr) << "a dropped factory is no longer known";
  // CreateClassObject made the first attempt and GetFactory the second. The lookup by class id
  // only searches and starts no attempt.
  EXPECT_EQ(g_flaky_inits, 2);

  g_flaky_fails = false;
  // The failure was not remembered: this call makes the third attempt, and later calls get its
  // factory without another one.
  IPropertyObjectFactory* factory = GetFactory<CTestFlaky>();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(g_flaky_inits, 3);
  EXPECT_EQ(GetFactory<CTestFlaky>(), factory);
  EXPECT_EQ(KVFindPropertyObjectFactory(CLSID_TestFlaky), factory);
  EXPECT_EQ(g_flaky_inits, 3) << "initialised once it succeeded";
}

TEST(PropertyObjectFactory, CreatorAndStaticGetterShareOneFactoryAndItsLockThreshold) {
  ComPtr<IUnknown> cached;  // what an object-map row keeps
  ASSERT_EQ(CTestPart::CreateClassObject(reinterpret_cast<void*>(&CTestPart::CreateInstance), IID_IUnknown,
                                         cached.AsVoidOut()),
            S_OK);
  IPropertyObjectFactory* factory = GetFactory<CTestPart>();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(cached.As<IPropertyObjectFactory>().Get(), factory);

  // Read after the cached pointer and the static getter have taken their references, so those do
  // not count as clients. The first AddRef then raises the lock by 1, the second adds nothing, and
  // once both are released the lock is back.
  const int32_t before = Locks();
  factory->AddRef();  // the first client beside the module's two references
  EXPECT_EQ(Locks(), before + 1);
  factory->AddRef();
  EXPECT_EQ(Locks(), before + 1);
  factory->Release();
  factory->Release();
  EXPECT_EQ(Locks(), before);
}

TEST(PropertyObjectFactory, OptionsFactoryLocksOnTheFirstClientAndMakesNoObjects) {
  IPropertyObjectFactory* options = GetFactory<CTestPartOptions>();
  ASSERT_NE(options, nullptr);
  const int32_t before = Locks();
  {
    // No object-map row holds this factory, so the first reference from outside is already enough
    // to lock the module.
    ComPtr<IPropertyObjectFactory> client(options);
    EXPECT_EQ(Locks(), before + 1);
    ComPtr<IPropertyObject> object;
    EXPECT_EQ(client->CreateInstance(nullptr, IID_OF(IPropertyObject), object.AsVoidOut()), E_NOTIMPL);
    EXPECT_FALSE(object);
  }
  EXPECT_EQ(Locks(), before);
  EXPECT_EQ(options->get_name(), "TestPartOptions");
}

TEST(PropertyObjectFactory, AnswersItsClassCategoriesAndFixedHooks) {
  IPropertyObjectFactory* factory = GetFactory<CTestPart>();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->GetClassId(), CLSID_TestPart);
  EXPECT_EQ(factory->GetConstantHook(), 1400);
  EXPECT_EQ(factory->PointerHook(nullptr), 0);
  EXPECT_EQ(factory->get_name(), "TestPart");

  TComPropertyObject part = NewPart("categories");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetMapFactory(), factory);
  // The factory and an object of its class must list the same two categories in the same order.
  // Index 2 is the first past the end and answers S_FALSE, not an error code.
  for (IUnknown* source : {static_cast<IUnknown*>(factory), static_cast<IUnknown*>(part.get())}) {
    ComPtr<IKorvelToolsClassCategory> cats;
    source->QueryInterface(IID_OF(IKorvelToolsClassCategory), cats.AsVoidOut());
    ASSERT_TRUE(cats);
    CATID first{}, second{}, past{};
    EXPECT_EQ(cats->EnumCategories(0, &first), S_OK);
    EXPECT_EQ(cats->EnumCategories(1, &second), S_OK);
    EXPECT_EQ(cats->EnumCategories(2, &past), S_FALSE);
    EXPECT_EQ(first, CATID_TestPartClass);
    EXPECT_EQ(second, CATID_TestPartObject);
    EXPECT_EQ(cats->IsOfCategory(CATID_TestPartObject), S_OK);
    // The class's own id is not one of its categories.
    EXPECT_EQ(cats->IsOfCategory(CLSID_TestPart), S_FALSE);
  }
}

TEST(PropertyObjectFactory, AgentFaceReachesTheClassHandlersByContextMode) {
  IPropertyObjectFactory* factory = GetFactory<CTestPart>();
  ComPtr<IEnvironmentAgent> agent;
  ASSERT_EQ(factory->QueryInterface(IID_OF(IEnvironmentAgent), agent.AsVoidOut()), S_OK);
  ComPtr<IUnknown> env;
  ASSERT_EQ(KVCoCreateEnvironment(true, &env), S_OK);
  ASSERT_EQ(KVCoRegisterAgent(env.Get(), agent.Get()), S_OK);
  TestPartSwitches& s = PartSwitches();
  // A copy, not a second reference: the counters go on changing through s while this keeps the
  // starting values.
  const TestPartSwitches before = s;

  // This notice reaches the agent through the environment it was registered with; the next one is
  // sent to the agent directly.
  TEnvironment::From(env.Get())->NotifyOpen();  // mode 2
  EXPECT_EQ(s.environ_open, before.environ_open + 1);
  EXPECT_EQ(s.any_context_close, before.any_context_close);

  agent->OnContextCloseAction(nullptr, 0);  // mode 0
  EXPECT_EQ(s.any_context_close, before.any_context_close + 1);
  EXPECT_EQ(s.context_close, before.context_close + 1);

  POExecutionContext ctx;
  ASSERT_EQ(ctx.Init("closing", env.Get(), true), S_OK);
  ctx.Release(true, false);  // mode 1, both passes
  // One call from mode 0 and two from the passes of mode 1 make 3, while context_close moved only
  // for mode 0.
  EXPECT_EQ(s.any_context_close, before.any_context_close + 3);
  EXPECT_EQ(s.context_close, before.context_close + 1);
  EXPECT_EQ(agent->OnContextClose(nullptr), E_NOTIMPL);
  TEnvironment::From(env.Get())->Close();
}

TEST(PropertyObjectInstances, OwnerIsSetBeforeFinalConstruction) {
  TComPropertyObject folder = NewPart("folder");
  TComPropertyObject owned = NewPart("owned", folder.get());
  TComPropertyObject loose = NewPart("loose");
  ASSERT_TRUE(folder && owned && loose);
  // Property 4 tells the two cases apart, 1 for the part made with an owner and 0 for the loose
  // one; property 50 gives the owner itself.
  EXPECT_EQ(GetPropertyByte(owned.get(), 4), 1);
  EXPECT_EQ(owned.get_object(50).get(), folder.get());
  EXPECT_EQ(GetPropertyByte(loose.get(), 4), 0);
  EXPECT_FALSE(loose.get_object(50));
}

TEST(PropertyObjectInstances, OnlyAnExactSuccessMakesAnObject) {
  TComPropertyObject folder = NewPart("refusing folder");
  // S_FALSE passes the SUCCEEDED test, but the creator compares with S_OK, so it deletes the
  // object and hands the code back unchanged.
  for (HRESULT result : {S_FALSE, E_FAIL}) {
    PartSwitches().final_construct_result = result;
    const int destroyed = PartSwitches().destroyed;
    IPropertyObject* out = reinterpret_cast<IPropertyObject*>(1);
    EXPECT_EQ(CTestPart::CreateInstance(folder.get(), IID_OF(IPropertyObject), reinterpret_cast<void**>(&out)),
              result);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(PartSwitches().destroyed, destroyed + 1);
    // The constructor had already set the owner before the final construction refused, so the link
    // existed and had to be undone.
    EXPECT_EQ(TComPropertyObjectSet(folder.get(), 50, nullptr).count(), 0u) << "the owner keeps no trace of it";
  }
  // The switch is shared, and left as it was it would make later tests fail to create parts.
  PartSwitches().final_construct_result = S_OK;
  EXPECT_EQ(CTestPart::CreateInstance(nullptr, IID_OF(IPropertyObject), nullptr), E_POINTER);
  void* none = reinterpret_cast<void*>(1);
  const int destroyed = PartSwitches().destroyed;
  // Here the final construction succeeds and only the interface is refused, so a finished object
  // is deleted; hence one more destruction.
  EXPECT_EQ(CTestPart::CreateInstance(nullptr, IID_OF(IEnvironmentAgent), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(PartSwitches().destroyed, destroyed + 1);
}

struct ITestPropClass : IUnknown {
  virtual int32_t CountSeenAtFinalConstruct() = 0;
};
KV_DEFINE_IID(ITestPropClass, "b1000000-0000-4000-8000-0000000000f1");

namespace {

bool g_prop_class_gone = false;

class CTestPropClass : public TComObjectRoot, public ITestPropClass {
 public:
  explicit CTestPropClass(int32_t tag) : tag_(tag) {}
  virtual ~CTestPropClass() { g_prop_class_gone = true; }
  HRESULT InternalQueryInterface(REFIID iid, void** ppv) {
    return kv::QueryInterfaceList<ITestPropClass>(this, iid, ppv);
  }
  // Records the reference count at this moment, which the creating function has to have raised to
  // 1.
  HRESULT FinalConstruct() {
    seen_ = RefCount();
    return S_OK;
  }
  // Packs two facts into one number: a count of 1 and tag 7 give 107. Had the final construction
  // not run, seen_ would still be -1 and the result -93. The tag must stay below 100 to be
  // readable.
  int32_t CountSeenAtFinalConstruct() override { return seen_ * 100 + tag_; }

 private:
  int32_t tag_;
  int32_t seen_ = -1;
};

}  // namespace

TEST(PropertyClassCreation, FinalConstructionRunsUnderOneReferenceAndTheObjectComesOutUncounted) {
  g_prop_class_gone = false;
  auto* created = CreateEnumPropClass<CTestPropClass>(7);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->RefCount(), 0);
  EXPECT_EQ(created->CountSeenAtFinalConstruct(), 107);
  {
    // Raises the count from 0 to 1, so the end of the block deletes the object; created must not
    // be used after it.
    ComPtr<ITestPropClass> taken(created);  // what the registration code does
    EXPECT_FALSE(g_prop_class_gone);
  }
  EXPECT_TRUE(g_prop_class_gone);
}
