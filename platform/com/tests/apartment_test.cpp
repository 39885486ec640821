// COM initialisation counts per thread; the global interface table hands
// registered objects to any thread until their cookie is revoked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/loader.h"

// An interface known only to this test, with a method whose calls can be counted.
struct ICounter : IUnknown {
  virtual int Next() = 0;
};
KV_DEFINE_IID(ICounter, "7A41C2D0-3B5E-4F11-9C8A-2D6E0B1F4A01");

namespace {

// Shows its reference count to the tests, so they can tell when the table takes and drops
// references.
class Counter final : public ICounter {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // Refusing other interfaces matters to the test that registers the object under one it does
    // not answer.
    if (riid != IID_IUnknown && riid != IID_OF(ICounter)) return E_NOINTERFACE;
    *ppv = static_cast<ICounter*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  int Next() override { return ++value; }
  // Starts at 1 for the test's own reference. Atomic, as several threads take and release
  // references at once.
  std::atomic<ULONG> refs{1};
  std::atomic<int> value{0};
};

// Uses EXPECT_EQ because the ASSERT macros return without a value and so cannot stand in a
// function that returns one.
ComPtr<IGlobalInterfaceTable> MakeTable() {
  ComPtr<IGlobalInterfaceTable> table;
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_OF(IGlobalInterfaceTable), table.AsVoidOut()),
            S_OK);
  return table;
}

TEST(ComInitialize, CountsPerThreadAndAnswersSFalseWhenAlreadyInitialised) {
  EXPECT_EQ(kv::ComInitializeCountOfThisThread(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  std::thread([] {
    EXPECT_EQ(kv::ComInitializeCountOfThisThread(), 0) << "another thread starts uninitialised";
    // S_OK although the starting thread has already initialised twice: its calls do not count
    // here.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  // Two calls less one leaves 1, so the call that answered S_FALSE was counted too and needs its
  // own CoUninitialize.
  EXPECT_EQ(kv::ComInitializeCountOfThisThread(), 1);
  CoUninitialize();
  CoUninitialize();  // one too many does no harm
  EXPECT_EQ(kv::ComInitializeCountOfThisThread(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the next first call is S_OK again";
  CoUninitialize();
}

TEST(GlobalInterfaceTable, GivesNewReferencesOnAnyThreadUntilRevoked) {
  Counter counter;
  // The table is shared by the process, so sizes are compared with this starting value instead of
  // zero.
  const size_t before = kv::GlobalInterfaceTableSize();
  ComPtr<IGlobalInterfaceTable> table = MakeTable();
  DWORD cookie = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(&counter, IID_OF(ICounter), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(counter.refs, 2u) << "the table holds one reference";
  EXPECT_EQ(kv::GlobalInterfaceTableSize(), before + 1);

  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([cookie] {
      ComPtr<IGlobalInterfaceTable> own = MakeTable();  // every object is the one table
      for (int n = 0; n < 50; ++n) {
        ComPtr<ICounter> got;
        // Inside the lambda a failed ASSERT ends only this thread's work; the total checked after
        // the joins would then fall short.
        ASSERT_EQ(own->GetInterfaceFromGlobal(cookie, IID_OF(ICounter), got.AsVoidOut()), S_OK);
        got->Next();
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 50 rounds make 200 calls, all on the one registered object.
  EXPECT_EQ(counter.value, 200);
  EXPECT_EQ(counter.refs, 2u) << "every reference handed out was a new one, and was released";

  ASSERT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
  // Revoking gave back the table's reference, leaving the test's own.
  EXPECT_EQ(counter.refs, 1u);
  EXPECT_EQ(kv::GlobalInterfaceTableSize(), before);
  ComPtr<ICounter> gone;
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID_OF(ICounter), gone.AsVoidOut()), E_INVALIDARG);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG) << "a cookie is revoked once";

  // The same object is registered again, so a differing cookie cannot be put down to a differing
  // object.
  DWORD next = 0;
  ASSERT_EQ(table->RegisterInterfaceInGlobal(&counter, IID_OF(ICounter), &next), S_OK);
  EXPECT_NE(next, cookie) << "cookies are never reused";
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(next), S_OK);
}

TEST(GlobalInterfaceTable, RefusesWhatItCannotHold) {
  ComPtr<IGlobalInterfaceTable> table = MakeTable();
  Counter counter;
  // Starts at a value other than zero, so the check below proves that a refused registration
  // clears it.
  DWORD cookie = 7;
  EXPECT_EQ(table->RegisterInterfaceInGlobal(nullptr, IID_OF(ICounter), &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(table->RegisterInterfaceInGlobal(&counter, IID_OF(IGlobalInterfaceTable), &cookie), E_INVALIDARG)
      << "an object registered as an interface it does not answer";
  EXPECT_EQ(table->RegisterInterfaceInGlobal(&counter, IID_OF(ICounter), nullptr), E_POINTER);
  // None of the three refusals kept a reference, including the one where the object itself was
  // asked for an interface.
  EXPECT_EQ(counter.refs, 1u);
  ComPtr<ICounter> got;
  EXPECT_EQ(table->GetInterfaceFromGlobal(0xFFFFFFFF, IID_OF(ICounter), got.AsVoidOut()), E_INVALIDARG);
}

}  // namespace
