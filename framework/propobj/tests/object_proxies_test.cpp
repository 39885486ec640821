/*
 * Checks the properties whose value is another object: plain references, the owner, sets of
 * members, and owners chosen by a key. A write on the object goes to the property's proxy, which
 * decides whether to call the class's setter and whether the object is told, and the parts record
 * what they are told in object_notices. Proxies built on the stack try settings that the
 * registered ones lack and are called directly with the part. TestCatalogue() and PartSwitches()
 * outlive a test, so counts are relative and switches are put back.
 */
#include <gtest/gtest.h>

#include "framework/propobj/tests/test_part_classes.h"
#include "framework/values/simple_value.h"

namespace {

// The cast is unchecked: the object must be non-null and really a CTestPart.
CTestPart* Part(const TComPropertyObject& o) { return static_cast<CTestPart*>(o->GetMapObject()); }

// Lists who names this object as owner through property 50. The pointers carry no reference, so
// they are good for comparing only while the caller keeps the members alive.
std::vector<IPropertyObject*> Members(IPropertyObject* owner) {
  std::vector<IPropertyObject*> r;
  TComPropertyObjectSet set(owner, 50, nullptr);
  for (uint32_t i = 0; i < set.count(); ++i) r.push_back(set.get_at(i).get());
  return r;
}

// The result code is dropped; a failed read shows only as a text that does not match.
YString Text(IPropertyObject* o, int32_t id) {
  TBinValue<YString> v;
  o->get_Value(id, &v, 0);
  return v.Get();
}

}  // namespace

TEST(ObjectProxies, ReferenceChangeCallsTheSetterAndTellsTheObjectOnce) {
  TComPropertyObject a = NewPart("a"), b = NewPart("b");
  EXPECT_EQ(a->set_Object(5, b.get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(a.get_object(5).get(), b.get());
  ASSERT_EQ(Part(a)->object_notices.size(), 1u);
  // A notice is a pair of the old object and the new one; there was none before, so the first is
  // null.
  EXPECT_EQ(Part(a)->object_notices[0], std::make_pair(static_cast<IPropertyObject*>(nullptr), b.get()));

  // The call still answers S_OK, but neither the setter nor the notice runs a second time.
  EXPECT_EQ(a->set_Object(5, b.get(), 0, nullptr, -1), S_OK);
  EXPECT_EQ(Part(a)->set_ref_calls, 1) << "the same object again is no change";
  EXPECT_EQ(Part(a)->object_notices.size(), 1u);

  uint32_t flags = 0;
  GetFactory<CTestPart>()->get_PropFlags(5, &flags);
  EXPECT_EQ(flags & kPropFlagObject, kPropFlagObject);
}

TEST(ObjectProxies, SetterCodesDecideWhetherTheChangeIsTold) {
  TComPropertyObject folder = NewPart("folder"), item = NewPart("item");
  // KV_S_NOTIFIED stays between setter and proxy: the caller sees a plain S_OK. A failure code, as
  // below, is passed on as it is.
  PartSwitches().folder_setter_result = KV_S_NOTIFIED;
  EXPECT_EQ(item->set_Object(50, folder.get(), 0, nullptr, -1), S_OK);
  EXPECT_TRUE(Part(item)->object_notices.empty()) << "the setter told the change itself";
  PartSwitches().folder_setter_result = E_ACCESSDENIED;
  EXPECT_EQ(item->set_Object(50, folder.get(), 0, nullptr, -1), E_ACCESSDENIED);
  EXPECT_TRUE(Part(item)->object_notices.empty());
  PartSwitches().folder_setter_result = S_OK;
}

TEST(ObjectProxies, ReferenceWithoutSetterIsRefusedAndNullClassHasNoSetFactory) {
  TComPropertyObject a = NewPart("a"), b = NewPart("b");
  // This proxy has neither a setter nor a class id, and is never inserted into a factory.
  TObjectPropertyProxyImp<CTestPart> bare(99, "Bare", 0, &CTestPart::GetRef, nullptr, GUID_NULL);
  EXPECT_EQ(bare.SetOwner(Part(a), b.get(), -1), KV_E_REFERENCE_WITHOUT_SETTER);
  IPropertyObjectFactory* f = reinterpret_cast<IPropertyObjectFactory*>(1);
  // No class id is a valid answer with no factory, hence S_OK. An id that no factory answers to
  // gives S_FALSE below; both leave null.
  EXPECT_EQ(bare.GetSetFactory(&f), S_OK);
  EXPECT_EQ(f, nullptr);

  TObjectPropertyProxyImp<CTestPart> unknown(98, "Unknown", 0, &CTestPart::GetRef, &CTestPart::SetRef,
                                             MakeGuid("b1000000-0000-4000-8000-0000000000ee"));
  EXPECT_EQ(unknown.GetSetFactory(&f), S_FALSE);
  EXPECT_EQ(f, nullptr);

  ComPtr<IPropertyObjectFactory> set_factory;
  // Property 5 refers to objects of the part's own class, so its set factory is the very factory
  // that was asked.
  EXPECT_EQ(GetFactory<CTestPart>()->get_SetFactory(5, &set_factory), S_OK);
  EXPECT_EQ(set_factory.Get(), GetFactory<CTestPart>());
}

TEST(ObjectProxies, OwnerChangeMovesTheMemberAndARefusedMoveRestoresTheOldOwner) {
  TComPropertyObject first = NewPart("first"), second = NewPart("second");
  TComPropertyObject item = NewPart("item", first.get());
  // Naming the owner at creation is enough to make the item a member; nothing inserts it.
  EXPECT_EQ(Members(first.get()), std::vector<IPropertyObject*>{item.get()});
  ASSERT_EQ(item->set_Object(50, second.get(), 0, nullptr, -1), S_OK);
  EXPECT_TRUE(Members(first.get()).empty());
  EXPECT_EQ(Members(second.get()), std::vector<IPropertyObject*>{item.get()});

  // An object may not come to own its own owner.
  Part(second)->object_notices.clear();
  // The item is already owned by second, so this would close a loop of two owners. The refusal
  // must leave no notice, no new owner and the item still in place.
  EXPECT_EQ(second->set_Object(50, item.get(), 0, nullptr, -1), E_INVALIDARG);
  EXPECT_FALSE(second.get_object(50)) << "the old owner (none) is back";
  EXPECT_TRUE(Part(second)->object_notices.empty());
  EXPECT_EQ(Members(second.get()), std::vector<IPropertyObject*>{item.get()});
}

TEST(ObjectProxies, OwnerMoveIsLeftToTheSetterWhenTheFlagsSaySo) {
  TComPropertyObject folder = NewPart("folder"), item = NewPart("item");
  // Has the same id and accessors as an owner property, but the flag leaves the move to SetFolder.
  TMemberPropertyProxyImp<CTestPart> self_kept(50, "Folder", kPropFlagNoOwnerMove, &CTestPart::GetFolder,
                                                &CTestPart::SetFolder, CLSID_TestPart);
  // Even a move the framework would refuse is not asked about.
  TComPropertyObject child = NewPart("child", item.get());
  // The child is owned by the item, the same kind of loop that the previous test sees refused with
  // E_INVALIDARG; with the flag it goes through and is told.
  EXPECT_EQ(self_kept.SetOwner(Part(item), child.get(), -1), S_OK);
  EXPECT_EQ(Part(item)->GetFolder(), child.get());
  EXPECT_EQ(Part(item)->object_notices.back().second, child.get());
  // Takes the loop of owners apart again before the parts go out of scope.
  EXPECT_EQ(self_kept.SetOwner(Part(item), nullptr, -1), S_OK);
}

TEST(ObjectProxies, SetPropertyHandsOutItsSetOrTheMembersOfAnotherClass) {
  TComPropertyObject owner = NewPart("owner"), member = NewPart("member");
  ASSERT_EQ(Part(owner)->GetParts()->insert(member.get(), 0, nullptr, -1), S_OK);
  uint32_t flags = 0;
  GetFactory<CTestPart>()->get_PropFlags(20, &flags);
  EXPECT_EQ(flags, 0x528u);
  TOwnerPropertyProxyImp<CTestPart> small(21, "Small", 0x10, &CTestPart::GetParts, CLSID_TestPart);
  // The proxy was given 0x10 and reports 0x518, so it adds 0x508 of its own.
  EXPECT_EQ(small.GetFlags(), 0x518u);

  ComPtr<IPropertyObjectSet> same, all, other;
  // Asking for the set's own class, or for none, gives the very set the part holds. Another class
  // gives a separate set, empty here because the one member is a CTestPart.
  EXPECT_EQ(owner->get_Members(20, &CLSID_TestPart, &same), S_OK);
  EXPECT_EQ(same.Get(), Part(owner)->GetParts());
  EXPECT_EQ(owner->get_Members(20, nullptr, &all), S_OK);
  EXPECT_EQ(all.Get(), Part(owner)->GetParts());
  EXPECT_EQ(owner->get_Members(20, &CLSID_TestPartOptions, &other), S_OK);
  ASSERT_TRUE(other);
  EXPECT_NE(other.Get(), Part(owner)->GetParts());
  EXPECT_EQ(other->count(), 0u) << "a view of the members of that class";
}

TEST(ObjectWithValueProxy, KeyWritesFindTheOwnerAmongTheMembers) {
  TComPropertyObject holder = NewPart("holder-alpha");
  // The key is looked up among the catalogue's members, so the holder has to be in there before
  // the write.
  ASSERT_EQ(TestCatalogue()->insert(holder.get(), 0, nullptr, -1), S_OK);
  TComPropertyObject item = NewPart("item");

  EXPECT_EQ(item->set_Value(7, TBinValue<YString>("holder-alpha"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(Part(item)->GetHolder(), holder.get());
  EXPECT_EQ(Text(item.get(), 7), "holder-alpha");

  EXPECT_EQ(item->set_Value(7, TBinValue<YString>("holder-nobody"), 0, 0, nullptr), KV_E_KEY_NOT_FOUND);
  EXPECT_EQ(item->IsValidValue(7, TBinValue<YString>("holder-nobody"), 0), KV_E_KEY_NOT_FOUND);
  // The failed write came before any change, so the earlier holder is still set.
  EXPECT_EQ(Part(item)->GetHolder(), holder.get());
  // A number is not turned into a text key; it is refused by its type before any lookup.
  EXPECT_EQ(item->set_Value(7, TBinValue<unsigned long>(3), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);

  EXPECT_EQ(item->set_Value(7, TSimpleBinValue(), 0, 0, nullptr), S_OK);
  EXPECT_EQ(Part(item)->GetHolder(), nullptr);
  // Filled with a text first, so the empty type can only come from the read.
  TSimpleBinValue none(TBinValue<YString>("x"));
  EXPECT_EQ(item->get_Value(7, &none, 0), S_OK);
  EXPECT_EQ(none.GetType(), kBinNone) << "no owner reads as the empty value";
}

TEST(ObjectWithValueProxy, UnknownKeyMakesANewMemberOnlyWithTheCreateFlag) {
  // Other tests add to the same catalogue, so only the growth is checked. The key itself must be
  // new to it, or nothing would be made.
  const uint32_t before = TestCatalogue()->count();
  TComPropertyObject item = NewPart("item");
  // The same kind of unknown key is refused for property 7; property 10 may create, so it counts
  // as valid.
  EXPECT_EQ(item->IsValidValue(10, TBinValue<YString>("holder-new"), 0), S_OK);
  EXPECT_EQ(TestCatalogue()->count(), before) << "validation makes nothing";
  ASSERT_EQ(item->set_Value(10, TBinValue<YString>("holder-new"), 0, 0, nullptr), S_OK);
  ASSERT_EQ(TestCatalogue()->count(), before + 1);
  ComPtr<IPropertyObject> made;
  ASSERT_EQ(TestCatalogue()->find_by_key(TBinValue<YString>("holder-new"), &made), S_OK);
  EXPECT_EQ(Part(item)->GetHolder(), made.Get());
  EXPECT_EQ(made->is_CLSID(CLSID_TestPart), S_OK);
  // A second write finds the one made before.
  TComPropertyObject other = NewPart("other");
  ASSERT_EQ(other->set_Value(10, TBinValue<YString>("holder-new"), 0, 0, nullptr), S_OK);
  EXPECT_EQ(TestCatalogue()->count(), before + 1);
}

TEST(ObjectWithValueProxy, EmptyIsValidOnlyWithTheFlagAndMembersNeedAGetter) {
  TComPropertyObject item = NewPart("item");
  auto* factory = static_cast<TMapPropertyObjectFactory*>(GetFactory<CTestPart>());
  EXPECT_EQ(factory->FindProxy(7, false)->IsValidEmpty(Part(item)), KV_E_EMPTY_NOT_ALLOWED);
  EXPECT_EQ(factory->FindProxy(10, false)->IsValidEmpty(Part(item)), S_OK);

  // The last argument, the getter for the members to search, is null. A key write then has nowhere
  // to look.
  TObjectWithValuePropertyProxyImp<CTestPart, YString> no_members(11, "NoMembers", 0, &CTestPart::GetHolder,
                                                                  &CTestPart::SetHolder, CLSID_TestPart, nullptr);
  IPropertyObjectSet* set = nullptr;
  EXPECT_EQ(no_members.GetMembers(Part(item), &set, nullptr), KV_E_NO_MEMBERS);
  EXPECT_EQ(no_members.SetValue(Part(item), TBinValue<YString>("x"), 0), KV_E_NO_MEMBERS);
  EXPECT_EQ(no_members.SetEmpty(Part(item), 0), S_OK) << "emptying needs no members";
}
