/*
 * Follows reads and writes by property id from the object through its class factory to the proxy
 * registered for that id, and checks what happens when the class has none. A subclass falls back
 * on its base factory, an aggregating class hands the id to its aggregate, and otherwise the call
 * answers KV_E_NO_PROPERTY. The later tests use property 50, which ties an object to an owner that
 * keeps it alive, and property 3, a plain reference, to check cycles, a vanishing owner and
 * copying. The ids are those set in TestItem::RegisterProperties, TestSpecial::Factory and
 * TestWrapper::Factory.
 */
#include <gtest/gtest.h>

#include "platform/framework/tests/test_classes.h"

TEST(PropertyDispatch, ValuesGoThroughTheClassProxies) {
  TComPropertyObject item = NewItem("P1");
  EXPECT_EQ(NameOf(item.get()), "P1");
  EXPECT_EQ(item.set_value(2, U32(7), 0, true, nullptr), S_OK);
  EXPECT_EQ(CountOf(item.get()), 7u);
  TStoredBinValue v;
  EXPECT_EQ(item.get_value(2, v), S_OK);
  EXPECT_TRUE(v.SameAs(U32(7)));
  uint16_t narrow = 3;
  // The descriptor includes the size: 2 bytes here against the 4 of Count. ValueProxy::SetValue
  // compares them before it calls the setter, so the count stays 7.
  EXPECT_EQ(item.set_value(2, TStoredBinValue::Of(kBinUnsigned, narrow), 0, true, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(CountOf(item.get()), 7u);
  EXPECT_EQ(item->get_Value(99, &v, 0), KV_E_NO_PROPERTY);
  EXPECT_EQ(item->IsValidProperty(99), KV_E_NO_PROPERTY);
  EXPECT_EQ(item->IsValidProperty(2), S_OK);
  EXPECT_EQ(item->IsValidProperty(3), S_FALSE);  // no reference yet
  // The raw path takes an untyped pointer and checks nothing, so the variable has to be exactly
  // the uint32_t that Count holds.
  uint32_t raw = 11;
  EXPECT_EQ(item->set_Value_raw(2, &raw, 0, true, nullptr), S_OK);
  EXPECT_EQ(CountOf(item.get()), 11u);
}

TEST(PropertyDispatch, SubclassInheritsTheBaseProperties) {
  TComPropertyObject special = NewSpecial("S");
  EXPECT_EQ(NameOf(special.get()), "S");
  EXPECT_EQ(special.set_value(7, U32(5), 0, true, nullptr), S_OK);
  EXPECT_EQ(special->is_CLSID(CLSID_TestSpecial), S_OK);
  EXPECT_EQ(special->is_CLSID(CLSID_TestItem), S_OK);
  EXPECT_EQ(special->is_GUID(CLSID_TestWrapper), S_FALSE);
  IPropertyObjectFactory* f = special->GetMapFactory();
  EXPECT_EQ(f->find(CLSID_TestItem), TestItem::Factory());
  EXPECT_EQ(f->find(CLSID_TestUnused), nullptr);
  EXPECT_EQ(f->find(YString("Count")), 2);
  // Own properties come first, then those of the base in the order RegisterProperties inserts
  // them, which is why 50 stands before 20.
  EXPECT_EQ(TComPropertyObjectFactory(f).enumerate(), (std::vector<int32_t>{7, 1, 2, 3, 50, 20}));
  EXPECT_EQ(TComPropertyObjectFactory(CLSID_TestSpecial).get_default_name(), "TestSpecial");
  EXPECT_EQ(KVFindPropertyObjectFactory(CLSID_TestItem), TestItem::Factory());
}

TEST(PropertyDispatch, UnregisteredIdsGoToTheAggregate) {
  ASSERT_NE(TestItem::Factory(), nullptr);  // the aggregate's class must be known
  TComPropertyObject w = TComPropertyObjectFactory(TestWrapper::Factory()).NewObj();
  ASSERT_TRUE(w);
  EXPECT_EQ(w.set_value(1, TStoredBinValue::Text("inner"), 0, true, nullptr), S_OK);
  EXPECT_EQ(w.set_value(16, TStoredBinValue::Text("own"), 0, true, nullptr), S_OK);
  IPropertyObject* inner = w->GetMapObject()->GetAggregate(0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(NameOf(inner), "inner");
  EXPECT_EQ(NameOf(w.get()), "inner");
  // is_GUID also answers for the aggregate's class, while is_CLSID counts the object's own class
  // and its bases, as the subclass test shows for CLSID_TestItem.
  EXPECT_EQ(w->is_GUID(CLSID_TestItem), S_OK);
  EXPECT_EQ(w->is_CLSID(CLSID_TestItem), S_FALSE);
  // Changes of forwarded properties are the outer object's events.
  POExecutionContext ctx;
  ctx.Init("rename", nullptr, true);
  w.set_value(1, TStoredBinValue::Text("again"), 0, true, &ctx);
  ComPtr<IObjectSetEventsMap> map;
  ctx.GetEventsMap(nullptr, &map);
  ASSERT_EQ(map->Count(), 1u);
  EXPECT_EQ(map->CurrentObject(), w.get());
  // A first argument of false takes the change back: the name goes from inner to again and returns
  // to inner.
  ctx.Release(false, false);
  EXPECT_EQ(NameOf(w.get()), "inner");
}

TEST(PropertyDispatch, CreatingWithAnOwnerMakesAMember) {
  TComPropertyObject folder = NewItem("F");
  IPropertyObject* raw_child = nullptr;
  {
    TComPropertyObject child = NewItem("C", folder.get());
    // Kept without a reference, so that the comparison further down can tell whether the owner's
    // member list alone kept the child.
    raw_child = child.get();
    EXPECT_EQ(child.get_object(50).get(), folder.get());
  }
  // The owner keeps its member alive.
  TComPropertyObjectSet members(folder.get(), 50, nullptr);
  ASSERT_EQ(members.count(), 1u);
  EXPECT_EQ(members.get_at(0).get(), raw_child);
  // Clearing the owner lets the member go.
  members.get_at(0).set_object(50, nullptr, false, nullptr);
  EXPECT_EQ(members.count(), 0u);
}

TEST(PropertyDispatch, OwnershipCyclesAreRefusedAndTheOldOwnerStays) {
  TComPropertyObject a = NewItem("A"), b = NewItem("B"), c = NewItem("C");
  ASSERT_EQ(b.set_object(50, a.get(), false, nullptr), S_OK);
  ASSERT_EQ(c.set_object(50, b.get(), false, nullptr), S_OK);
  // C is already below B and B below A, so this would close a ring; the next line is the shortest
  // ring, an object owning itself. RefProxy::SetOwner stores the new owner before it moves the
  // member lists and restores the old one on failure, so A reads back as having none.
  EXPECT_EQ(a.set_object(50, c.get(), false, nullptr), E_INVALIDARG);
  EXPECT_EQ(a.set_object(50, a.get(), false, nullptr), E_INVALIDARG);
  EXPECT_FALSE(a.get_object(50));
  EXPECT_EQ(c.get_object(50).get(), b.get());
  c.set_object(50, nullptr, false, nullptr);
  b.set_object(50, nullptr, false, nullptr);
}

TEST(PropertyDispatch, ADroppedOwnerLeavesItsMembersWithoutOwner) {
  TComPropertyObject child;
  {
    TComPropertyObject folder = NewItem("F");
    child = NewItem("C", folder.get());
    TComPropertyObject other = NewItem("O");
    other.set_object(3, folder.get(), false, nullptr);  // a counted reference keeps it
    other.set_object(3, nullptr, false, nullptr);
  }
  EXPECT_FALSE(child.get_object(50));
  EXPECT_EQ(TComPropertyObjectSet(child.get(), 3, nullptr).count(), 0u);
}

TEST(PropertyDispatch, CopyObjectCopiesValuesAndReferencesButNotTheOwner) {
  TComPropertyObject folder = NewItem("F"), target = NewItem("T"), referenced = NewItem("R");
  TComPropertyObject src = NewItem("S", folder.get());
  src.set_value(2, U32(4), 0, false, nullptr);
  src.set_object(3, referenced.get(), false, nullptr);
  EXPECT_EQ(src.copy(target.get(), false, nullptr), S_OK);
  EXPECT_EQ(NameOf(target.get()), "S");
  EXPECT_EQ(CountOf(target.get()), 4u);
  // The reference is copied as a pointer to the same object; R itself is not duplicated.
  EXPECT_EQ(target.get_object(3).get(), referenced.get());
  EXPECT_FALSE(target.get_object(50));
  src.set_object(50, nullptr, false, nullptr);
}

namespace {

constexpr CLSID CLSID_TestItemOverItem = MakeGuid("a0000000-0000-0000-0000-000000000011");

// A subclass of the item that also aggregates an item: what the class
// does not register itself is the aggregate's, although its base class
// has a proxy for it.
class ItemOverItem : public TestItem {
 public:
  ItemOverItem() { Init(CLSID_TestItem, 1); }
  IPropertyObjectFactory* GetMapFactory() override { return Factory(); }
  static IPropertyObjectFactory* Factory() {
    static IPropertyObjectFactory* f = [] {
      TComObject<TestFactory>* made = nullptr;
      TComObject<TestFactory>::Create(&made, CLSID_TestItemOverItem, [](IPropertyObject** out, IUnknown*) {
        TComObject<ItemOverItem>* o = nullptr;
        HRESULT hr = TComObject<ItemOverItem>::Create(&o);
        *out = o;
        return hr;
      });
      // Besides giving the base class, this call makes TestItem's class known before an
      // ItemOverItem is first constructed through this factory, whose constructor asks for the
      // aggregate by CLSID.
      IPropertyObjectFactory* base = TestItem::Factory();
      made->Init(&base, 1, "ItemOverItem");
      return made;  // kept for the process, as class factories are
    }();
    return f;
  }
};

}  // namespace

TEST(PropertyDispatch, AnAggregatingSubclassReachesItsAggregateForSetsAndCopies) {
  TComPropertyObject outer = TComPropertyObjectFactory(ItemOverItem::Factory()).NewObj();
  ASSERT_TRUE(outer);
  IPropertyObject* inner = outer->GetMapObject()->GetAggregate(0);
  ASSERT_NE(inner, nullptr);
  TComPropertyObject peer = NewItem("peer");

  // The links set is the aggregate's, as the name is.
  ComPtr<IPropertyObjectSet> links;
  ASSERT_EQ(outer->get_Members(20, nullptr, &links), S_OK);
  ComPtr<IPropertyObjectSet> inner_links;
  ASSERT_EQ(inner->get_Members(20, nullptr, &inner_links), S_OK);
  ASSERT_EQ(links->insert(peer.get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(inner_links->contains(peer.get()), S_OK);
  links->erase(peer.get(), 0, nullptr);

  // A copy takes the aggregate's values once, and nothing of the outer
  // object's own (unreachable) base members.
  outer.set_value(1, TStoredBinValue::Text("kept"), 0, false, nullptr);
  TComPropertyObject copy = TComPropertyObjectFactory(ItemOverItem::Factory()).NewObj();
  auto* copy_inner = static_cast<TestItem*>(copy->GetMapObject()->GetAggregate(0)->GetMapObject());
  // SetName counts its calls even when the name is unchanged, so a second write of the same name
  // would show as 2. Resetting here leaves out calls made while the object was created.
  copy_inner->set_name_calls = 0;
  ASSERT_EQ(outer.copy(copy.get(), false, nullptr), S_OK);
  EXPECT_EQ(NameOf(copy.get()), "kept");
  EXPECT_EQ(copy_inner->set_name_calls, 1);
}
