/*
 * Stores values of several types in one key and checks which of them the two readers accept and
 * which give the default.
 */
#include "framework/keyvalues/key_value_readers.h"

#include <gtest/gtest.h>

#include "framework/values/typed_value.h"

TEST(KeyValueReaders, IntegersOfAnyFourByteKindAreReadAndAnythingElseGivesTheDefault) {
  TInFileKey file("", "Test");
  TGenericRegistryKey key(TGenericRegistryKey(TGenericRegistryKeyPtr(file), 0), "Report", 0, true);
  key.AddValue("int", TBinValue<int>(-5));
  key.AddValue("long", TBinValue<long>(5205));
  key.AddValue("ulong", TBinValue<unsigned long>(7));
  key.AddValue("short", TBinValue<unsigned short>(9));
  key.AddValue("text", TBinValue<YString>("12"));
  EXPECT_EQ(ReadIntValue(key, "int", 1), -5);
  EXPECT_EQ(ReadIntValue(key, "LONG", 1), 5205);  // names are case-blind
  EXPECT_EQ(ReadIntValue(key, "ulong", 1), 7);
  // The default 1 differs from the stored 9, so it shows that the two-byte value was refused;
  // likewise the text "12" is not parsed.
  EXPECT_EQ(ReadIntValue(key, "short", 1), 1);
  EXPECT_EQ(ReadIntValue(key, "text", 1), 1);
  EXPECT_EQ(ReadIntValue(key, "missing", 42), 42);
  EXPECT_EQ(ReadStringValue(key, "text", "d"), "12");
  // Text reads do not convert either: the integer -5 gives the default.
  EXPECT_EQ(ReadStringValue(key, "int", "d"), "d");
  EXPECT_EQ(ReadStringValue(key, "missing", ""), "");
}
