/*
 * Pins down how typed values describe themselves, which raw data they accept, and how they convert
 * from one another. Three routes are kept apart: Assign with a descriptor reports a refusal as an
 * error code, Assign from another value reports it as S_FALSE, and the converting constructor
 * reports it only through IsValid. TSimpleBinValue supplies sources that no typed value here would
 * produce, such as a two-byte signed integer.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/values/simple_value.h"
#include "framework/values/typed_value.h"

namespace {

// The descriptor of every held type, as stored layouts carry them.
TEST(TypedValue, EachHeldTypeTravelsWithItsCodeAndSize) {
  // Calls GetDescr through the abstract base, the way code that does not know the held type would.
  auto descr = [](const yq_com::bin_value& v) { return v.GetDescr(); };
  EXPECT_EQ(descr(TBinValue<double>(1.0)), (_bin_value_descr{4, 8, 1}));
  EXPECT_EQ(descr(TBinValue<float>(1.0f)), (_bin_value_descr{4, 4, 1}));
  EXPECT_EQ(descr(TBinValue<int>(1)), (_bin_value_descr{1, 4, 1}));
  // Both long types are expected at four bytes, even on platforms where the compiler's own long
  // has eight.
  EXPECT_EQ(descr(TBinValue<long>(1)), (_bin_value_descr{2, 4, 1}));
  EXPECT_EQ(descr(TBinValue<unsigned long>(1u)), (_bin_value_descr{3, 4, 1}));
  EXPECT_EQ(descr(TBinValue<unsigned short>(1)), (_bin_value_descr{3, 2, 1}));
  EXPECT_EQ(descr(TBinValue<unsigned char>(1)), (_bin_value_descr{3, 1, 1}));
  // The same descriptor as unsigned char above, so a descriptor alone cannot tell a bool from a
  // byte.
  EXPECT_EQ(descr(TBinValue<bool>(true)), (_bin_value_descr{3, 1, 1}));
  EXPECT_EQ(descr(TBinValue<GUID>(GUID{})), (_bin_value_descr{1, 16, 1}));
  EXPECT_EQ(descr(TBinValue<TGPSTime>(TGPSTime(7))), (_bin_value_descr{1, 4, 1}));
  EXPECT_EQ(descr(TBinValue<TGPSTimeNS>(TGPSTimeNS(7, 1))), (_bin_value_descr{1, 8, 1}));
  // Eight bytes is the size of a pointer on a 64-bit build.
  EXPECT_EQ(descr(TBinValue<IPropertyObjectSet*>(nullptr)), (_bin_value_descr{1, 8, 1}));
  EXPECT_EQ(descr(TBinValue<YString>("x")), (_bin_value_descr{5, 0, 1}));
}

TEST(TypedValue, RefusedDataLeavesTheValueInvalidAndEmpty) {
  TBinValue<double> value(2.5);
  const double other = 4.0;
  EXPECT_EQ(value.Assign(_bin_value_descr{4, 8, 1}, &other, 0), S_OK);
  EXPECT_EQ(value.Get(), 4.0);
  EXPECT_TRUE(value.IsValid());

  const float narrow = 1.0f;
  // Float and double share type code 4, so it is the size, 4 against 8, that gets this refused.
  EXPECT_EQ(value.Assign(_bin_value_descr{4, 4, 1}, &narrow, 0), E_BINVALUE_TYPE_MISMATCH);
  EXPECT_FALSE(value.IsValid());
  EXPECT_EQ(value.GetType(), 0u);
  EXPECT_EQ(value.GetSize(), 0u);
  EXPECT_EQ(value.GetData(), nullptr);
  EXPECT_EQ(value.GetByteSize(), 0u);

  // Accepted data makes it valid again.
  EXPECT_EQ(value.Assign(_bin_value_descr{4, 8, 1}, &other, 0), S_OK);
  EXPECT_TRUE(value.IsValid());
}

TEST(TypedValue, EmptyValueEmptiesNumbersButIsRefusedByText) {
  TBinValue<unsigned long> number(5u);
  // S_OK says only that the data was accepted. The number is invalid afterwards, so a caller has
  // to ask IsValid as well.
  EXPECT_EQ(number.Assign(_bin_value_descr{0, 0, 1}, nullptr, 0), S_OK);
  EXPECT_FALSE(number.IsValid());

  TBinValue<YString> text("abc");
  EXPECT_EQ(text.Assign(_bin_value_descr{0, 0, 1}, nullptr, 0), E_BINVALUE_TYPE_MISMATCH);
  EXPECT_FALSE(text.IsValid());
  // A text value keeps answering as text while invalid...
  EXPECT_EQ(text.GetType(), 5u);
  EXPECT_STREQ(static_cast<const char*>(text.GetData()), "abc");
  // ...and an accepted text does not make it valid again: the setter reports the old flag.
  EXPECT_EQ(text.Assign(_bin_value_descr{5, 0, 1}, "new", 0), E_BINVALUE_TYPE_MISMATCH);
  EXPECT_EQ(text.Get(), "new");
  // With the flag set by hand first, the next accepted text answers S_OK. Null data counts as an
  // empty text when the type is text.
  text.SetValid();
  EXPECT_EQ(text.Assign(_bin_value_descr{5, 0, 1}, nullptr, 0), S_OK);
  EXPECT_EQ(text.Get(), "");
}

TEST(TypedValue, AssigningFromAnotherValueAnswersFalseOnRefusal) {
  TBinValue<unsigned long> target(1u);
  EXPECT_EQ(target.Assign(TBinValue<unsigned long>(9u)), S_OK);
  EXPECT_EQ(target.Get(), 9u);
  // Another width is refused here; only the conversion constructor converts.
  EXPECT_EQ(target.Assign(TBinValue<unsigned short>(3)), S_FALSE);
  // A refusal clears the flag but leaves the old number readable: Get still gives 9, so IsValid
  // has to be checked before Get is trusted.
  EXPECT_FALSE(target.IsValid());
  EXPECT_EQ(target.Get(), 9u);
}

TEST(TypedValue, TakesUnalignedData) {
  // One spare byte in front puts the double at offset 1 of the buffer.
  unsigned char buffer[1 + sizeof(double)] = {};
  const double stored = -12.75;
  std::memcpy(buffer + 1, &stored, sizeof stored);
  TBinValue<double> value;
  EXPECT_TRUE(value.SetRaw(4, buffer + 1, 8, 0));
  EXPECT_EQ(value.Get(), stored);
}

TEST(TypedValue, BoolTakesAnyNonZeroByteAsTrue) {
  const unsigned char two = 2;
  TBinValue<bool> flag(false);
  EXPECT_TRUE(flag.SetRaw(3, &two, 1, 0));
  EXPECT_TRUE(flag.Get());
  // The stored byte is normalised: 2 goes in and 1 comes out, so the raw data of a true bool
  // compares equal whatever byte set it.
  EXPECT_EQ(*static_cast<const unsigned char*>(flag.GetData()), 1);
  // The conversion succeeds and gives false, because the low byte of 0x100 is 0 although the
  // number is not.
  EXPECT_TRUE(TBinValue<bool>(TBinValue<unsigned long>(0x100u)).IsValid());
  EXPECT_FALSE(TBinValue<bool>(TBinValue<unsigned long>(0x100u)).Get());  // low byte only
}

TEST(TypedValueConversion, IntegersChangeWidthByTheirKinds) {
  // Widening an unsigned value fills with zeros; narrowing keeps the low byte, so 0x12345678
  // becomes 0x78.
  EXPECT_EQ(TBinValue<unsigned long>(TBinValue<unsigned short>(0xFFFF)).Get(), 0x0000FFFFu);
  EXPECT_EQ(TBinValue<unsigned char>(TBinValue<unsigned long>(0x12345678u)).Get(), 0x78);
  // A negative signed value widens with its sign only into a signed value.
  TSimpleBinValue minus_two;
  const int16_t raw = -2;
  // The two bytes of -2 are 0xFFFE. Read into a signed long they extend to -2; read into an
  // unsigned long they are filled with zeros to 0x0000FFFE.
  minus_two.SetRaw(kBinSigned, &raw, 2, 1);
  EXPECT_EQ(TBinValue<long>(minus_two).Get(), -2);
  EXPECT_EQ(TBinValue<unsigned long>(minus_two).Get(), 0x0000FFFEu);
  // The widths are equal here, so nothing is extended and the bits of -1 come through as
  // 0xFFFFFFFF.
  EXPECT_EQ(TBinValue<unsigned long>(TBinValue<long>(-1)).Get(), 0xFFFFFFFFu);
  EXPECT_TRUE(TBinValue<unsigned long>(minus_two).IsValid());
}

TEST(TypedValueConversion, OtherKindsConvertOnlyToTheirOwnSize) {
  // Same kind but eight bytes against four: floating-point values are never rounded to another
  // width.
  EXPECT_FALSE(TBinValue<float>(TBinValue<double>(1.0)).IsValid());
  EXPECT_FALSE(TBinValue<double>(TBinValue<long>(1)).IsValid());
  EXPECT_FALSE(TBinValue<long>(TBinValue<double>(1.0)).IsValid());
  EXPECT_FALSE(TBinValue<unsigned long>(TBinValue<YString>("7")).IsValid());
  // The empty value carries no data, so there is nothing to convert.
  EXPECT_FALSE(TBinValue<int>(TSimpleBinValue()).IsValid());

  // A plain record of the right size is copied by bytes into any type.
  TBinValue<long> from_record(TBinValue<int>(-5));
  // An int describes itself as a record (type 1) of four bytes, which is why a long takes its
  // bytes unchanged.
  EXPECT_TRUE(from_record.IsValid());
  EXPECT_EQ(from_record.Get(), -5);
  // The bits are taken over, not the number: 0x3F800000 is the IEEE 754 single-precision pattern
  // of 1.0.
  EXPECT_EQ(TBinValue<float>(TBinValue<int>(0x3F800000)).Get(), 1.0f);
  // The record kind itself takes no integer of another kind.
  EXPECT_FALSE(TBinValue<int>(TBinValue<long>(3)).IsValid());
}

TEST(TypedValueConversion, TextComesOnlyFromText) {
  TBinValue<YString> copy(TBinValue<YString>("abc"));
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.Get(), "abc");
  EXPECT_EQ(copy.GetByteSize(), 4u);

  TBinValue<YString> from_number(TBinValue<int>(5));
  EXPECT_FALSE(from_number.IsValid());
  // After a refused conversion the text can still be read and is empty.
  EXPECT_EQ(from_number.Get(), "");

  TSimpleBinValue text_with_size;
  text_with_size.SetRaw(kBinText, "abc", 4, 1);  // a text must carry element size 0
  EXPECT_FALSE(TBinValue<YString>(text_with_size).IsValid());
}

}  // namespace
