#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A file's handles come in any order and may lie far apart (a damaged or
// hostile one): each pair is still found both ways, before and after the
// near ones grow the map past the far ones.
TEST(ObjectHandlesTest, HandlesInAnyOrderAndFarApartAreFoundBothWays) {
  HandleMap map;
  std::vector<TComPropertyObject> items;
  std::vector<uint32_t> handles = {3000, 0xFFFFFFF0u, 7, 2000000000u, 1};
  for (uint32_t h = 2; h < 2500; h += 3) handles.push_back(h);
  for (uint32_t h : handles) {
    items.push_back(NewItem(std::to_string(h).c_str()));
    ASSERT_EQ(map.SetObjectHandle(items.back().get(), h), S_OK);
  }
  for (size_t i = 0; i < handles.size(); ++i) {
    ComPtr<IPropertyObject> found;
    ASSERT_EQ(map.GetObjectByHandle(handles[i], &found), S_OK) << handles[i];
    EXPECT_EQ(found.Get(), items[i].get());
    uint32_t h = 0;
    ASSERT_EQ(map.GetHandleByObject(items[i].get(), 0, 0, &h), S_OK);
    EXPECT_EQ(h, handles[i]);
  }
  EXPECT_EQ(map.HandleCount(), handles.size());
  ComPtr<IPropertyObject> none;
  EXPECT_EQ(map.GetObjectByHandle(2999, &none), kHandleUnknown);
  EXPECT_EQ(map.Erase(items[0].get()), S_OK);  // 3000
  EXPECT_EQ(map.GetObjectByHandle(3000, &none), kHandleUnknown);
}

// A read enters the objects it made as new ones: each is found both ways
// like any other, also once its own handle no longer says where it is, and
// a handle taken from an entered object drops that object's pair.
TEST(ObjectHandlesTest, ObjectsEnteredAsNewAreFoundBothWaysWhateverTheyCarry) {
  HandleMap map;
  std::vector<TComPropertyObject> items;
  const uint32_t count = 40;
  map.ReserveHandles(count, count);
  for (uint32_t h = 1; h <= count; ++h) {
    items.push_back(NewItem(std::to_string(h).c_str()));
    items.back()->set_Handle(h);  // as a read assigns them
    ASSERT_EQ(map.EnterNewObject(items.back().get(), h), S_OK);
  }
  EXPECT_EQ(map.HandleCount(), count);
  EXPECT_EQ(map.NextHandle(), count + 1);
  items[4]->set_Handle(0);     // carries nothing any more
  items[5]->set_Handle(9999);  // carries another number
  items[6]->set_Handle(8);     // carries its neighbour's
  for (uint32_t h = 1; h <= count; ++h) {
    ComPtr<IPropertyObject> found;
    ASSERT_EQ(map.GetObjectByHandle(h, &found), S_OK);
    EXPECT_EQ(found.Get(), items[h - 1].get());
    uint32_t back = 0;
    ASSERT_EQ(map.GetHandleByObject(items[h - 1].get(), 0, 0, &back), S_OK) << h;
    EXPECT_EQ(back, h);
  }
  TComPropertyObject stranger = NewItem("stranger");
  stranger->set_Handle(3);
  uint32_t none = 7;
  EXPECT_EQ(map.GetHandleByObject(stranger.get(), 0, 0, &none), S_FALSE);
  EXPECT_EQ(none, 0u);

  // Another object entered under 10 drops 10's pair both ways; moving 11
  // elsewhere leaves 11 free.
  TComPropertyObject newcomer = NewItem("newcomer");
  ASSERT_EQ(map.EnterNewObject(newcomer.get(), 10), S_OK);
  uint32_t h = 0;
  EXPECT_EQ(map.GetHandleByObject(items[9].get(), 0, 0, &h), S_FALSE);
  ASSERT_EQ(map.SetObjectHandle(items[10].get(), 50), S_OK);
  ComPtr<IPropertyObject> found;
  EXPECT_EQ(map.GetObjectByHandle(11, &found), kHandleUnknown);
  ASSERT_EQ(map.GetHandleByObject(items[10].get(), 0, 0, &h), S_OK);
  EXPECT_EQ(h, 50u);
  EXPECT_EQ(map.Erase(items[0].get()), S_OK);
  EXPECT_EQ(map.Erase(items[0].get()), S_FALSE);
  EXPECT_EQ(map.HandleCount(), count - 1);  // 10 changed hands, 1 left
  map.SetNextHandle(2);
  EXPECT_EQ(map.NextHandle(), 51u);
  ASSERT_EQ(map.GetHandleByObject(stranger.get(), 1, 0, &h), S_OK);
  EXPECT_EQ(h, 51u);
}

// Entered objects are held like any others, and emptying lets them go.
TEST(ObjectHandlesTest, ObjectsEnteredAsNewAreHeldUntilTheMapEmpties) {
  HandleMap map;
  map.ReserveHandles(1, 1);
  ComPtr<IPropertyObject> watched;
  {
    TComPropertyObject a = NewItem("kept");
    a->set_Handle(1);
    map.EnterNewObject(a.get(), 1);
    watched = a.get();
  }
  ComPtr<IPropertyObject> found;
  ASSERT_EQ(map.GetObjectByHandle(1, &found), S_OK);
  EXPECT_EQ(NameOf(found.Get()), "kept");
  found.Reset();
  IPropertyObject* raw = watched.Get();
  raw->AddRef();
  const ULONG before = raw->Release();
  map.FlushHandles();
  raw->AddRef();
  EXPECT_EQ(raw->Release(), before - 1);
  EXPECT_EQ(map.HandleCount(), 0u);
}

}  // namespace
