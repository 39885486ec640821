/*
 * Pins down which stored values may fill which holders, and the exact bytes of the stored form.
 * The first test runs a table of stored values and holders through FillHolderFromKeyValue. The
 * second takes an array through encoding and decoding, then compares single values with their
 * expected bytes or text.
 */
#include "platform/regkeys/typed_key_value.h"

#include <gtest/gtest.h>

#include "platform/framework/stored_value.h"

namespace {
// The result is dereferenced unchecked, so the value must be one that can be encoded, as the
// numbers used below are.
template <class T>
kv::KeyValue Stored(uint32_t type, T v) {
  return *EncodeTypedKeyValue(TStoredBinValue::Of(type, v));
}
}  // namespace

TEST(TypedKeyValue, HoldersAreFilledOnlyByValuesOfTheirTypeWithFourByteIntegersInterchangeable) {
  struct Case {
    const char* what;
    kv::KeyValue stored;
    TStoredBinValue holder;
    bool fills;
  };
  // Four-byte integers pass between type codes, but a ushort has two bytes and is not widened to
  // an int, nor is a double narrowed to a float.
  const Case cases[] = {
      {"int into unsigned long", Stored(kBinRecord, int32_t{-1}), TStoredBinValue::Of(kBinUnsigned, uint32_t{0}), true},
      {"long into int", Stored(kBinSigned, int32_t{5}), TStoredBinValue::Of(kBinRecord, int32_t{0}), true},
      {"ushort into int", Stored(kBinUnsigned, uint16_t{5}), TStoredBinValue::Of(kBinRecord, int32_t{0}), false},
      {"double into float", Stored(kBinFloat, 1.0), TStoredBinValue::Of(kBinFloat, 1.0f), false},
      {"float into int", Stored(kBinFloat, 1.0f), TStoredBinValue::Of(kBinRecord, int32_t{0}), false},
      {"text into int", kv::KeyValue::Text("5"), TStoredBinValue::Of(kBinRecord, int32_t{0}), false},
      {"int into text", Stored(kBinRecord, int32_t{5}), TStoredBinValue::Text("x"), false},
      {"text into text", kv::KeyValue::Text("5"), TStoredBinValue::Text("x"), true},
      {"anything into an untyped holder", Stored(kBinFloat, 2.0), TStoredBinValue(), true},
      {"a dword of the registry", kv::KeyValue::Dword(5), TStoredBinValue(), false},
      {"a short binary", kv::KeyValue::Binary({1, 0, 0}), TStoredBinValue(), false},
  };
  for (const Case& c : cases) {
    TStoredBinValue holder = c.holder;
    // Kept to show that a refused fill leaves the holder's type and content as they were.
    const TStoredBinValue before = holder;
    EXPECT_EQ(FillHolderFromKeyValue(c.stored, holder), c.fills) << c.what;
    if (!c.fills) EXPECT_TRUE(holder.SameAs(before)) << c.what;
    // A typed holder keeps its element size. The untyped one takes the size of what it is given,
    // here the 8 bytes of a double.
    if (c.fills) EXPECT_EQ(holder.GetDescr().size, c.holder.GetDescr().type == kBinNone ? 8u : c.holder.GetDescr().size)
        << c.what;
  }
}

// The single value 5205 is 0x1455, so after the eight header bytes its data reads 0x55, 0x14, 0,
// 0, lowest byte first.
TEST(TypedKeyValue, ArraysKeepEveryElementAndSingleValuesMatchTheOptionsStoreLayout) {
  const uint16_t columns[] = {1, 2002, 0, 0};
  // Four elements of two bytes make the 8 bytes copied below. The count is not stored: decoding
  // gets it back as 8 / 2 = 4.
  TTypedKeyValue array{{kBinUnsigned, 2, 4}, {}};
  array.bytes.assign(reinterpret_cast<const uint8_t*>(columns), reinterpret_cast<const uint8_t*>(columns) + 8);
  std::optional<TTypedKeyValue> back = DecodeTypedKeyValue(*EncodeTypedKeyValue(array));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->descr, (_bin_value_descr{kBinUnsigned, 2, 4}));
  EXPECT_EQ(back->bytes, array.bytes);
  TStoredBinValue holder;
  // Even a holder without a type refuses the array, because its count is not 1.
  EXPECT_FALSE(FillHolderFromKeyValue(*EncodeTypedKeyValue(array), holder));

  // type 1, size 4, then the bytes: what the options store keeps.
  EXPECT_EQ(Stored(kBinRecord, int32_t{5205}).binary,
            (std::vector<uint8_t>{1, 0, 0, 0, 4, 0, 0, 0, 0x55, 0x14, 0, 0}));
  // A text is kept as it is, with no header and no escaping of the backslash.
  EXPECT_EQ(EncodeTypedKeyValue(TStoredBinValue::Text("a\\b"))->text, "a\\b");
}
