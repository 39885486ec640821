#include <gtest/gtest.h>

#include "platform/framework/commands/object_handles.h"
#include "platform/framework/tests/test_classes.h"

namespace {

// The map as a job holds it: a part of an object with its own count.
struct HandleMap final : IObjectHandleMapImpl {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

TEST(ObjectHandlesTest, GivesOutHandlesOnceAndFindsObjectsBothWays) {
  HandleMap map;
  TComPropertyObject a = NewItem("a");
  TComPropertyObject b = NewItem("b");
  uint32_t h = 99;
  EXPECT_EQ(map.GetHandleByObject(a.get(), 0, 0, &h), S_FALSE);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(map.GetHandleByObject(a.get(), 1, 1, &h), S_OK);
  EXPECT_EQ(h, 1u);
  uint32_t stored = 0;
  a->get_Handle(&stored);
  EXPECT_EQ(stored, 1u);  // assign stores it on the object
  ASSERT_EQ(map.GetHandleByObject(b.get(), 1, 0, &h), S_OK);
  EXPECT_EQ(h, 2u);
  b->get_Handle(&stored);
  EXPECT_EQ(stored, 0u);
  ASSERT_EQ(map.GetHandleByObject(a.get(), 1, 1, &h), S_OK);
  EXPECT_EQ(h, 1u);  // known: the same handle again

  ComPtr<IPropertyObject> found;
  ASSERT_EQ(map.GetObjectByHandle(2, &found), S_OK);
  EXPECT_EQ(found.Get(), b.get());
  EXPECT_EQ(map.GetObjectByHandle(3, &found), kHandleUnknown);
  EXPECT_FALSE(found);

  // Emptying keeps the counter: handle 1 is not given out again.
  map.FlushHandles();
  EXPECT_EQ(map.GetObjectByHandle(1, &found), kHandleUnknown);
  ASSERT_EQ(map.GetHandleByObject(b.get(), 1, 0, &h), S_OK);
  EXPECT_EQ(h, 3u);
}

TEST(ObjectHandlesTest, SettingAHandleReplacesBothOldPairsAndMovesTheCounter) {
  HandleMap map;
  TComPropertyObject a = NewItem("a");
  TComPropertyObject b = NewItem("b");
  ASSERT_EQ(map.SetObjectHandle(a.get(), 7), S_OK);
  ASSERT_EQ(map.SetObjectHandle(b.get(), 7), S_OK);  // b takes 7 from a
  uint32_t h = 0;
  EXPECT_EQ(map.GetHandleByObject(a.get(), 0, 0, &h), S_FALSE);
  ASSERT_EQ(map.SetObjectHandle(b.get(), 3), S_OK);  // b's 7 goes
  ComPtr<IPropertyObject> found;
  EXPECT_EQ(map.GetObjectByHandle(7, &found), kHandleUnknown);
  EXPECT_EQ(map.NextHandle(), 8u);
  EXPECT_EQ(map.SetObjectHandle(a.get(), 0), E_INVALIDARG);
  map.SetNextHandle(2);  // never below a handle in use
  EXPECT_EQ(map.NextHandle(), 4u);
  EXPECT_EQ(map.Erase(b.get()), S_OK);
  EXPECT_EQ(map.Erase(b.get()), S_FALSE);
  EXPECT_EQ(map.HandleCount(), 0u);
}

TEST(ObjectHandlesTest, TheLastHandleEndsTheCounterInsteadOfWrappingToZero) {
  HandleMap map;
  TComPropertyObject a = NewItem("a");
  TComPropertyObject b = NewItem("b");
  ASSERT_EQ(map.SetObjectHandle(a.get(), 0xFFFFFFFFu), S_OK);
  uint32_t h = 5;
  EXPECT_EQ(map.GetHandleByObject(b.get(), 1, 0, &h), E_OUTOFMEMORY);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(map.SetObjectHandle(b.get(), 3), S_OK);  // a lower handle does not reopen the counter
  EXPECT_EQ(map.NextHandle(), 0u);
}

TEST(ObjectHandlesTest, TheMapKeepsItsObjectsAlive) {
  HandleMap map;
  {
    TComPropertyObject a = NewItem("kept");
    map.SetObjectHandle(a.get(), 1);
  }
  ComPtr<IPropertyObject> found;
  ASSERT_EQ(map.GetObjectByHandle(1, &found), S_OK);
  EXPECT_EQ(NameOf(found.Get()), "kept");
}

}  // namespace
