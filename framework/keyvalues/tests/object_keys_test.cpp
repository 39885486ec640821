#include "platform/regkeys/object_keys.h"

#include <gtest/gtest.h>

#include "framework/propobj/tests/test_part_classes.h"
#include "framework/values/typed_value.h"

namespace {

struct KeyWithPart {
  TInFileKey file{"", "Test"};
  TGenericRegistryKey root{TGenericRegistryKeyPtr(file), 0};
  TGenericRegistryKey item{root, "0", 0, true};
};

TComPropertyObjectFactory FactoryOf(const TComPropertyObject& part) { return part->GetMapFactory(); }

}  // namespace

TEST(ObjectKeys, ValuesAreNamedAfterTheirPropertiesAndEmptyOnesAreMarkedNotPresent) {
  TComPropertyObject part = NewPart("Bridge \\ A&B");
  part.set_value(2, TBinValue<unsigned long>(7), 0, false, nullptr);
  part.set_value(8, TBinValue<unsigned short>(3), 0, false, nullptr);
  part.set_value(9, TBinValue<float>(0.5f), 0, false, nullptr);
  KeyWithPart k;
  const TComPropertyObjectFactory factory = FactoryOf(part);
  ASSERT_EQ(WriteObjectToKey(k.item, part, factory, factory.enumerate(), true, false, true), S_OK);

  // Read-only (3, 4), reference (5, 7, 10, 55), set (20) and owner (50)
  // properties are not values.
  EXPECT_EQ(k.item.ValueNames(), (std::vector<std::string>{"Count", "Flag", "Level Present", "Name", "Ratio"}));
  TBinValue<int> present(-1);
  ASSERT_TRUE(k.item.GetValue("Level Present", present));
  EXPECT_EQ(present.Get(), 0);

  TComPropertyObject back = NewPart("other");
  back.set_value(6, TBinValue<double>(2.5), 0, false, nullptr);
  ASSERT_EQ(ReadObjectFromKey(k.item, back, factory, factory.enumerate(), true, false, true), S_OK);
  for (int32_t id : {1, 2, 8, 9}) {
    TStoredBinValue a, b;
    part.get_value(id, a);
    back.get_value(id, b);
    EXPECT_TRUE(a.SameAs(b)) << id;
  }
  EXPECT_EQ(back->IsValidProperty(6), S_FALSE);  // "Level Present" = 0 emptied it
}

TEST(ObjectKeys, AReadSkipsReadOnlyValuesAndGoesOnPastARefusedOne) {
  KeyWithPart k;
  k.item.AddValue("Serial", TBinValue<unsigned long>(99));  // read-only: ignored
  k.item.AddValue("Count", TBinValue<unsigned long>(5000));  // refused by the validator
  k.item.AddValue("Name", TBinValue<YString>("kept"));
  k.item.AddValue("Flag", TBinValue<int>(12));  // a 4-byte integer of another kind
  TComPropertyObject part = NewPart("before");
  const TComPropertyObjectFactory factory = FactoryOf(part);

  EXPECT_EQ(ReadObjectFromKey(k.item, part, factory, factory.enumerate()), kTestCountTooLarge);
  TBinValue<YString> name;
  part.get_value(1, name);
  EXPECT_EQ(name.Get(), "kept");
  EXPECT_EQ(static_cast<CTestPart*>(part.get())->GetSerial(), 0u);
  EXPECT_EQ(static_cast<CTestPart*>(part.get())->GetCount(), 0u);
}

TEST(ObjectKeys, ReadOnlyPropertiesAreRecognisedWhateverTheirValue) {
  TComPropertyObject part = NewPart("p");
  const TComPropertyObjectFactory factory = FactoryOf(part);
  EXPECT_TRUE(IsReadOnlyProperty(part, factory, 3));
  EXPECT_TRUE(IsReadOnlyProperty(part, factory, 4));
  for (int32_t id : {1, 2, 6, 8, 9}) EXPECT_FALSE(IsReadOnlyProperty(part, factory, id)) << id;
}
