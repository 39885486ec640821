/*
 * Writes the properties of a test part to a key and reads them back, checking which are stored,
 * under which names, and how a read treats absence markers, read-only values and refused ones.
 * Each test has its own key and part; the factory taken from the part supplies the property ids
 * that writing and reading go through.
 */
#include "platform/regkeys/object_keys.h"

#include <gtest/gtest.h>

#include "framework/propobj/tests/test_part_classes.h"
#include "framework/values/typed_value.h"

namespace {

// Members are constructed in declaration order and each uses the one before it, so the order of
// file, root and item must stay.
struct KeyWithPart {
  TInFileKey file{"", "Test"};
  TGenericRegistryKey root{TGenericRegistryKeyPtr(file), 0};
  TGenericRegistryKey item{root, "0", 0, true};
};

TComPropertyObjectFactory FactoryOf(const TComPropertyObject& part) { return part->GetMapFactory(); }

}  // namespace

TEST(ObjectKeys, ValuesAreNamedAfterTheirPropertiesAndComeBackWithTheirTypes) {
  // The backslash and the ampersand check that such characters survive the round trip.
  TComPropertyObject part = NewPart("Bridge \\ A&B");
  part.set_value(2, TBinValue<unsigned long>(7), 0, false, nullptr);
  part.set_value(6, TBinValue<double>(-1.25), 0, false, nullptr);
  part.set_value(8, TBinValue<unsigned short>(3), 0, false, nullptr);
  part.set_value(9, TBinValue<float>(0.5f), 0, false, nullptr);
  KeyWithPart k;
  const TComPropertyObjectFactory factory = FactoryOf(part);
  ASSERT_EQ(WriteObjectToKey(k.item, part, factory, factory.enumerate(), true, false, true), S_OK);

  // Read-only (3, 4), reference (5, 7, 10, 55), set (20) and owner (50)
  // properties are not values.
  EXPECT_EQ(k.item.ValueNames(), (std::vector<std::string>{"Count", "Flag", "Level", "Name", "Ratio"}));
  // Starts under another name, so an equal name afterwards can only come from the key.
  TComPropertyObject back = NewPart("other");
  ASSERT_EQ(ReadObjectFromKey(k.item, back, factory, factory.enumerate(), true, false, true), S_OK);
  for (int32_t id : {1, 2, 6, 8, 9}) {
    // TStoredBinValue takes whatever type a property has, so one loop compares text, integers and
    // floating-point values.
    TStoredBinValue a, b;
    part.get_value(id, a);
    back.get_value(id, b);
    EXPECT_TRUE(a.SameAs(b)) << id;
  }
}

TEST(ObjectKeys, ANotPresentMarkerEmptiesThePropertyOnRead) {
  KeyWithPart k;
  // The marker is the property's name with " Present" added, and 0 means absent; the key holds no
  // "Level" value itself.
  k.item.AddValue("Level Present", TBinValue<int>(0));
  TComPropertyObject part = NewPart("p");
  // Set beforehand, so that an empty property afterwards is the work of the read.
  part.set_value(6, TBinValue<double>(2.5), 0, false, nullptr);
  const TComPropertyObjectFactory factory = FactoryOf(part);
  ASSERT_EQ(ReadObjectFromKey(k.item, part, factory, factory.enumerate()), S_OK);
  EXPECT_TRUE(static_cast<CTestPart*>(part.get())->LevelIsEmpty());
}

TEST(ObjectKeys, AReadSkipsReadOnlyValuesAndGoesOnPastARefusedOne) {
  KeyWithPart k;
  k.item.AddValue("Serial", TBinValue<unsigned long>(99));  // read-only: ignored
  k.item.AddValue("Count", TBinValue<unsigned long>(5000));  // refused by the validator
  k.item.AddValue("Name", TBinValue<YString>("kept"));
  k.item.AddValue("Flag", TBinValue<long>(12));  // an integer of another width and kind
  TComPropertyObject part = NewPart("before");
  const TComPropertyObjectFactory factory = FactoryOf(part);

  // The refusal of Count becomes the result of the whole read, although Name and Flag are still
  // set and Count keeps its 0.
  EXPECT_EQ(ReadObjectFromKey(k.item, part, factory, factory.enumerate()), kTestCountTooLarge);
  TBinValue<YString> name;
  part.get_value(1, name);
  EXPECT_EQ(name.Get(), "kept");
  EXPECT_NE(static_cast<CTestPart*>(part.get())->GetSerial(), 99u);
  EXPECT_EQ(static_cast<CTestPart*>(part.get())->GetCount(), 0u);
  EXPECT_EQ(static_cast<CTestPart*>(part.get())->GetFlag(), 12u);
}

TEST(ObjectKeys, ReadOnlyPropertiesAreRecognisedWhateverTheirValue) {
  TComPropertyObject part = NewPart("p");
  const TComPropertyObjectFactory factory = FactoryOf(part);
  EXPECT_TRUE(IsReadOnlyProperty(part, factory, 3));
  EXPECT_TRUE(IsReadOnlyProperty(part, factory, 4));
  // The same ids that the round trip above stores and compares.
  for (int32_t id : {1, 2, 6, 8, 9}) EXPECT_FALSE(IsReadOnlyProperty(part, factory, id)) << id;
}
