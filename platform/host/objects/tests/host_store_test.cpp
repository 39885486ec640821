// An object's store: values, element lists with holes, texts, and the
// pointers it holds, each entry found again after its neighbours change
// size.
#include <gtest/gtest.h>

#include <string>

#include "platform/framework/yqcom.h"
#include "platform/host/host_calls.h"
#include "platform/host/objects/host_classes.h"
#include "platform/host/objects/host_factory.h"
#include "platform/host/objects/host_store.h"

namespace {

ULONG Refs(IUnknown* o) {
  o->AddRef();
  return o->Release();
}

ComPtr<IPropertyObject> NewPoint() {
  RegisterHostObjectModel();
  ComPtr<IPropertyObject> o;
  EXPECT_EQ(KVCoGetNewObj(CLSID_HostPoint, nullptr, &o), S_OK);
  return o;
}

std::string Text(THostElement e) { return e.present() ? static_cast<const char*>(e.data) : "<none>"; }
double Number(THostElement e) {
  double d = 0;
  if (e.present()) std::memcpy(&d, e.data, sizeof d);
  return d;
}

TEST(HostStore, EntriesKeepTheirValuesWhileOthersGrowAndShrink) {
  THostStore store;
  store.SetElement(3, 0, "P1", 3);
  const double coords[3] = {0.61, 2.43, 70.5};
  for (uint32_t i = 0; i < 3; ++i) store.SetElement(6, i, &coords[i], sizeof(double));
  store.SetKeptName(64, "Roads");
  store.SetElement(3, 0, "A much longer point name", 25);  // grows in the middle
  EXPECT_EQ(Text(store.Element(3, 0)), "A much longer point name");
  ASSERT_EQ(store.ElementCount(6), 3u);
  EXPECT_EQ(Number(store.Element(6, 2)), 70.5);
  EXPECT_EQ(store.KeptName(64), "Roads");
  store.SetElement(3, 0, "P", 2);  // shrinks
  EXPECT_EQ(Number(store.Element(6, 1)), 2.43);
  store.ClearValues(3);
  EXPECT_EQ(store.ElementCount(3), 0u);
  EXPECT_FALSE(store.Element(3, 0).present());
  EXPECT_EQ(store.KeptName(64), "Roads");
  store.SetKeptName(64, "");
  EXPECT_EQ(store.KeptName(64), "");
}

TEST(HostStore, ElementListsHoldHolesAndAppendOnePastTheEnd) {
  THostStore store;
  const uint32_t a = 7, b = 9;
  store.SetElement(1, 0, &a, 4);
  store.SetElement(1, 2, &b, 4);  // element 1 holds no value
  ASSERT_EQ(store.ElementCount(1), 3u);
  EXPECT_TRUE(store.Element(1, 0).present());
  EXPECT_FALSE(store.Element(1, 1).present());
  EXPECT_EQ(*static_cast<const uint8_t*>(store.Element(1, 2).data), 9);
  store.SetElement(1, 0, nullptr, 0);
  EXPECT_FALSE(store.Element(1, 0).present());
  EXPECT_EQ(store.ElementCount(1), 3u);
  EXPECT_FALSE(store.Element(1, 7).present());  // past the end
  // A value written from the store's own bytes.
  const THostElement own = store.Element(1, 2);
  store.SetElement(1, 1, own.data, own.size);
  EXPECT_EQ(*static_cast<const uint8_t*>(store.Element(1, 1).data), 9);
}

TEST(HostStore, HeldPointersAreReleasedWhenReplacedOrWithTheStore) {
  ComPtr<IPropertyObject> target = NewPoint(), owner = NewPoint();
  ComPtr<IPropertyObjectSet> set;
  ASSERT_EQ(KVCoCreatePropertyObjectSet(nullptr, &set), S_OK);
  const ULONG target_refs = Refs(target.Get()), set_refs = Refs(set.Get()), owner_refs = Refs(owner.Get());
  {
    THostStore store;
    store.SetTarget(74, target.Get());
    store.SetSet(55, set.Get());
    store.SetOwner(50, owner.Get());  // an owner is not held
    store.SetElement(1, 0, "P1", 3);
    EXPECT_EQ(Refs(target.Get()), target_refs + 1);
    EXPECT_EQ(Refs(set.Get()), set_refs + 1);
    EXPECT_EQ(Refs(owner.Get()), owner_refs);
    EXPECT_EQ(store.Target(74), target.Get());
    EXPECT_EQ(store.Owner(50), owner.Get());
    EXPECT_EQ(store.Target(50), nullptr);  // another kind under the same row
    store.SetTarget(74, nullptr);
    EXPECT_EQ(Refs(target.Get()), target_refs);
    store.SetTarget(74, target.Get());
  }
  EXPECT_EQ(Refs(target.Get()), target_refs);
  EXPECT_EQ(Refs(set.Get()), set_refs);
}

TEST(HostStore, AnEmptyStoreHoldsNoMemory) {
  THostStore store;
  store.SetElement(1, 0, "x", 2);
  EXPECT_GT(store.Capacity(), 0u);
  store.ClearValues(1);
  EXPECT_EQ(store.Capacity(), 0u);
}

}  // namespace
