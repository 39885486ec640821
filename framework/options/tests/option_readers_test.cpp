/*
 * Runs the option readers against a real options store: values are written with WriteProperty and
 * read back through each reader. The tests cover stored values, integers of other types and
 * widths, and the cases where the default must come back. The defaults differ from what is stored,
 * so a reader that confused the two would fail.
 */
#include <gtest/gtest.h>

#include "framework/options/option_readers.h"
#include "framework/text/rect_value.h"
#include "framework/values/typed_value.h"
#include "platform/framework/options_store.h"

namespace {

// A new fixture is built for each test, so no test sees keys written by another.
struct OptionReadersTest : ::testing::Test {
  OptionReadersTest() { KVCoCreateOptionsStore(&store); }
  // The pointer is borrowed; `store` keeps the reference for as long as the test runs.
  IUnknown* source() const { return store.Get(); }
  ComPtr<IOptionsStore> store;
};

TEST_F(OptionReadersTest, StoredValuesWin) {
  WriteProperty(source(), "Select\\GPS Obs\\Use length", TBinValue<int>(2), CLSID_Options);
  WriteProperty(source(), "Remote users\\Window", TRectValue(CRect(10, 20, 330, 240)), CLSID_Options);
  WriteProperty(source(), "Select\\Points\\Name", TBinValue<YString>("P*"), CLSID_Options);
  EXPECT_EQ(ReadIntOption(source(), "Select\\GPS Obs\\Use length", 3, CLSID_Options), 2);
  EXPECT_EQ(ReadIntSetting(source(), "Select\\GPS Obs\\Use length", 3, CLSID_Options), 2);
  EXPECT_EQ(ReadRectProperty(source(), "Remote users\\Window", 0, 0, 400, 200, CLSID_Options),
            CRect(10, 20, 330, 240));
  EXPECT_EQ(ReadStringPropertyOrDefault(source(), "Select\\Points\\Name", CLSID_Options, "none"), "P*");
  // The type of the third argument picks the overload, and both orders must give the same text.
  EXPECT_EQ(ReadStringPropertyOrDefault(source(), "Select\\Points\\Name", "none", CLSID_Options), "P*");
}

TEST_F(OptionReadersTest, IntegerReadsTakeAnyFourByteIntegerBitForBit) {
  // The dialogs store item data and bit sets unsigned and read them back
  // with ReadIntSetting: the bits they stored come back.
  WriteProperty(source(), "Select\\Points\\Type", TBinValue<unsigned long>(0xFFFFFFFFu), CLSID_Options);
  WriteProperty(source(), "Number", TBinValue<long>(7), CLSID_Options);
  // All 32 bits set read as -1 in a signed integer, so the default 3 was not used.
  EXPECT_EQ(ReadIntSetting(source(), "Select\\Points\\Type", 3, CLSID_Options), -1);
  EXPECT_EQ(ReadIntSetting(source(), "Number", -5, CLSID_Options), 7);
  // Other widths are other types.
  WriteProperty(source(), "Short", TBinValue<unsigned short>(7), CLSID_Options);
  WriteProperty(source(), "Double", TBinValue<double>(7.0), CLSID_Options);
  // The stored 7 would fit an int, but the reader does not convert between widths, so the default
  // comes back.
  EXPECT_EQ(ReadIntSetting(source(), "Short", -5, CLSID_Options), -5);
  EXPECT_EQ(ReadIntSetting(source(), "Double", -5, CLSID_Options), -5);
}

TEST_F(OptionReadersTest, DefaultsStandWhenTheReadIsNotExactlyOk) {
  // Values of other types under the keys the readers ask for.
  WriteProperty(source(), "Number", TBinValue<bool>(true), CLSID_Options);  // an integer, not 4 bytes
  WriteProperty(source(), "Rect", TBinValue<int>(7), CLSID_Options);
  WriteProperty(source(), "Text", TBinValue<int>(7), CLSID_Options);
  // A value of another type and an absent key must look the same to the caller.
  for (const char* key : {"Number", "Missing"}) EXPECT_EQ(ReadIntOption(source(), key, -5, CLSID_Options), -5) << key;
  for (const char* key : {"Rect", "Missing"})
    EXPECT_EQ(ReadRectProperty(source(), key, 1, 2, 3, 4, CLSID_Options), CRect(1, 2, 3, 4)) << key;
  for (const char* key : {"Text", "Missing"})
    EXPECT_EQ(ReadStringPropertyOrDefault(source(), key, CLSID_Options, "dflt"), "dflt") << key;
  // No store at all.
  EXPECT_EQ(ReadIntOption(nullptr, "Number", 9, CLSID_Options), 9);
  EXPECT_EQ(ReadRectProperty(nullptr, "Rect", 0, 0, 400, 200, CLSID_Options), CRect(0, 0, 400, 200));
}

}  // namespace
