/*
 * Checks the conversions between typed values and text, first through the free functions
 * ValueToText and TextToValue, then through the enum and yes/no property classes. Values are built
 * with an explicit kind and width, because the same number must be handled alike in each width and
 * refused where it does not fit. Several tests put a marker into the output first, to show whether
 * a failed call left it alone.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/framework/propclass/enum_property_class.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/property_proxy.h"

namespace {

template <class T>
TStoredBinValue Val(uint32_t type, T v) {
  return TStoredBinValue::Of(type, v);
}

// Starts from "unset", so a conversion that reports S_OK without writing anything shows up as a
// wrong text. A failed result is recorded here and the calling test goes on.
std::string Text(const yq_com::bin_value& v, uint32_t flags = 0) {
  YString t = "unset";
  EXPECT_EQ(ValueToText(v, flags, &t), S_OK);
  return t;
}

}  // namespace

TEST(ValueText, WritesValuesByTheirKind) {
  EXPECT_EQ(Text(TStoredBinValue::Text("Base 1")), "Base 1");
  EXPECT_EQ(Text(Val<int8_t>(kBinSigned, -5)), "-5");
  EXPECT_EQ(Text(Val<int64_t>(kBinSigned, INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(Text(Val<uint16_t>(kBinUnsigned, 65535)), "65535");
  // Above the int64_t range, so this passes only if unsigned 64-bit values are not converted by
  // way of a signed number.
  EXPECT_EQ(Text(Val<uint64_t>(kBinUnsigned, UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(Text(Val<double>(kBinFloat, 0.1)), "0.1");
  EXPECT_EQ(Text(Val<float>(kBinFloat, 2.5f)), "2.5");
  // The 3 lands in bits 28-31 and the low bits 0x1234 are kept without affecting the text: the
  // flags become 0x38001234, and 1.23456 is rounded to 1.235.
  EXPECT_EQ(Text(Val<double>(kBinFloat, 1.23456), MakeDecimalsFlags(0x1234, 3)), "1.235");
  // Zero decimals is a real request, told from no request by the flag bit of its own.
  EXPECT_EQ(Text(Val<double>(kBinFloat, 2.0), MakeDecimalsFlags(0, 0)), "2");
  EXPECT_EQ(Text(TStoredBinValue()), "");  // an empty value
}

TEST(ValueText, RecordsHaveNoPlainText) {
  GUID g{};
  YString t = "kept";
  EXPECT_EQ(ValueToText(Val(kBinRecord, g), 0, &t), KV_E_WRONG_VALUE_TYPE);
  // The old text must survive, since the error is returned before anything is written.
  EXPECT_EQ(t, "kept");
}

TEST(ValueText, ReadsTextIntoTheWantedKindAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* text;
    _bin_value_descr descr;
    HRESULT result;
    int64_t expected;  // for integers
  };
  // The refusals fail at different steps. "128", "256", "-1" and "4294967296" are whole numbers
  // but lie outside the wanted width; "12abc" and "1.5" leave characters unread; "-" has no
  // digits. The record is refused for its kind, whatever the text says.
  const Case cases[] = {
      {"42", {kBinSigned, 4, 1}, S_OK, 42},
      {" -7 ", {kBinSigned, 2, 1}, S_OK, -7},
      {"+3", {kBinUnsigned, 1, 1}, S_OK, 3},
      {"127", {kBinSigned, 1, 1}, S_OK, 127},
      {"128", {kBinSigned, 1, 1}, E_INVALIDARG, 0},
      {"256", {kBinUnsigned, 1, 1}, E_INVALIDARG, 0},
      {"-1", {kBinUnsigned, 4, 1}, E_INVALIDARG, 0},
      {"4294967296", {kBinUnsigned, 4, 1}, E_INVALIDARG, 0},
      {"12abc", {kBinSigned, 4, 1}, E_INVALIDARG, 0},
      {"1.5", {kBinSigned, 4, 1}, E_INVALIDARG, 0},
      {"-", {kBinSigned, 4, 1}, E_INVALIDARG, 0},
      {"1", {kBinRecord, 16, 1}, KV_E_WRONG_VALUE_TYPE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh marker for each case, so that the check after a refusal cannot be met by a result of
    // the case before.
    TStoredBinValue out = TStoredBinValue::Text("untouched");
    EXPECT_EQ(TextToValue(c.text, c.descr, &out), c.result);
    if (c.result == S_OK) {
      // Compares the kind and width too: " -7 " must come back as a two-byte signed value, not
      // just as the number -7.
      EXPECT_EQ(out.GetDescr(), c.descr);
      EXPECT_EQ(ValueAsInteger(out), c.expected);
    } else {
      EXPECT_STREQ(static_cast<const char*>(out.GetData()), "untouched");
    }
  }
}

TEST(ValueText, ReadsNumbersWithEitherDecimalMarkAndEmptyTextAsNoValue) {
  TStoredBinValue out;
  ASSERT_EQ(TextToValue("2,75", {kBinFloat, 8, 1}, &out), S_OK);
  // 2.75 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(*static_cast<const double*>(out.GetData()), 2.75);
  ASSERT_EQ(TextToValue("1e3", {kBinFloat, 4, 1}, &out), S_OK);
  EXPECT_EQ(*static_cast<const float*>(out.GetData()), 1000.0f);
  // Finite as a double but far beyond the largest float, so the four-byte width refuses it.
  EXPECT_EQ(TextToValue("1e300", {kBinFloat, 4, 1}, &out), E_INVALIDARG);
  // std::from_chars reads "inf" and "nan" as numbers, so these two depend on the separate check
  // for finite values.
  EXPECT_EQ(TextToValue("inf", {kBinFloat, 8, 1}, &out), E_INVALIDARG);
  EXPECT_EQ(TextToValue("nan", {kBinFloat, 8, 1}, &out), E_INVALIDARG);

  // Blank text gives a value of kind kBinNone for a number, while for the text kind below it stays
  // a text of length zero.
  ASSERT_EQ(TextToValue("  ", {kBinSigned, 4, 1}, &out), S_OK);
  EXPECT_EQ(out.GetType(), static_cast<uint32_t>(kBinNone));
  ASSERT_EQ(TextToValue("", {kBinText, 0, 1}, &out), S_OK);
  EXPECT_EQ(out.GetType(), static_cast<uint32_t>(kBinText));
  EXPECT_STREQ(static_cast<const char*>(out.GetData()), "");
}

TEST(EnumPropertyClass, NamesItemsByIndexOfAnyWidth) {
  TComObject<TEnumPropertyClass>* cls = nullptr;
  ASSERT_EQ(TComObject<TEnumPropertyClass>::Create(&cls), S_OK);
  // Holds the object until the test ends; cls remains as the plain pointer for calls on the
  // concrete class.
  ComPtr<IPropertyClass> hold = ComPtr<IPropertyClass>::Adopt(cls);
  const char* items[] = {"Goad && Goodman", "Niell", "UNBabc"};
  ASSERT_EQ(cls->Init(items, 3, static_cast<const char*>(""), nullptr, false), S_OK);

  YString t;
  EXPECT_EQ(cls->as_text(&t, Val<uint8_t>(kBinUnsigned, 1), {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "Niell");
  EXPECT_EQ(cls->as_text(&t, Val<int32_t>(kBinSigned, 2), {kBinSigned, 4, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "UNBabc");
  // With three items the valid indexes are 0 to 2, so both 3 and -1 are errors here.
  EXPECT_EQ(cls->as_text(&t, Val<int32_t>(kBinSigned, 3), {kBinSigned, 4, 1}, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(cls->as_text(&t, Val<int32_t>(kBinSigned, -1), {kBinSigned, 4, 1}, 0, nullptr), E_INVALIDARG);

  TStoredBinValue v;
  ASSERT_EQ(cls->from_text("UNBabc", &v, {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(v.GetDescr(), (_bin_value_descr{kBinUnsigned, 1, 1}));
  EXPECT_EQ(ValueAsInteger(v), 2);
  // Text that is no item caption may still be an index in digits. "3" is past the last item, and
  // "niell" fails because captions are matched with their case.
  ASSERT_EQ(cls->from_text("1", &v, {kBinSigned, 4, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(ValueAsInteger(v), 1);
  EXPECT_EQ(cls->from_text("3", &v, {kBinSigned, 4, 1}, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(cls->from_text("niell", &v, {kBinSigned, 4, 1}, 0, nullptr), E_INVALIDARG);
}

TEST(EnumPropertyClass, AValueWithoutItemTakesTheDefaultText) {
  TComObject<TEnumPropertyClass>* cls = nullptr;
  ASSERT_EQ(TComObject<TEnumPropertyClass>::Create(&cls), S_OK);
  ComPtr<IPropertyClass> hold = ComPtr<IPropertyClass>::Adopt(cls);
  // With "Other" as default text, index 7 of a two-item list gives S_OK and that text, where the
  // list above answered E_INVALIDARG.
  cls->InitItems({"All", "Adjusted"}, "Other", nullptr, true);
  YString t;
  EXPECT_EQ(cls->as_text(&t, Val<int32_t>(kBinSigned, 7), {kBinSigned, 4, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "Other");
  EXPECT_TRUE(cls->GetFlag());
}

TEST(YesNoPropertyClass, AnyNonZeroIsYes) {
  TComObject<TYesNoPropertyClass>* cls = nullptr;
  ASSERT_EQ(TComObject<TYesNoPropertyClass>::Create(&cls), S_OK);
  ComPtr<IPropertyClass> hold = ComPtr<IPropertyClass>::Adopt(cls);
  YString t;
  EXPECT_EQ(cls->as_text(&t, Val<uint8_t>(kBinUnsigned, 9), {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "Yes");
  EXPECT_EQ(cls->as_text(&t, Val<uint8_t>(kBinUnsigned, 0), {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(t, "No");
  TStoredBinValue v;
  // Reading back does not restore the original number: 9 is shown as "Yes", but "Yes" is stored as
  // 1.
  ASSERT_EQ(cls->from_text("Yes", &v, {kBinUnsigned, 1, 1}, 0, nullptr), S_OK);
  EXPECT_EQ(ValueAsInteger(v), 1);
  EXPECT_EQ(cls->get_kind(), 1);
}
