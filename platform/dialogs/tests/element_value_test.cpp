#include <gtest/gtest.h>

#include <cstring>

#include "platform/dialogs/element_value.h"
#include "platform/dialogs/tests/test_value.h"

namespace kvdlg {
namespace {

using testing::TestValue;

ElementValue Unsigned(uint32_t size) {
  ElementValue v;
  uint64_t zero = 0;
  v.Assign(TestValue(kBinUnsigned, size, &zero, size));
  return v;
}

struct ParseCase {
  const char* what;
  ElementValue like;
  const char* text;
  bool fits;
};

TEST(ElementValueTest, ScriptedTextIsReadAsTheKindTheElementHolds) {
  const ParseCase cases[] = {
      {"bool one", ElementValue::Bool(false), "1", true},
      {"bool word", ElementValue::Bool(false), "true", true},
      {"bool other word", ElementValue::Bool(false), "yes", false},
      {"byte too large", Unsigned(1), "256", false},
      {"unsigned negative", Unsigned(4), "-1", false},
      {"u16 largest", Unsigned(2), "65535", true},
      {"int lowest", ElementValue::Int32(0), "-2147483648", true},
      {"int too large", ElementValue::Int32(0), "2147483648", false},
      {"int with blank", ElementValue::Int32(0), " 5", false},
      {"int empty", ElementValue::Int32(0), "", false},
      {"double point", ElementValue::Double(0), "2.5", true},
      {"double comma", ElementValue::Double(0), "2,5", false},
      {"text anything", ElementValue::Text("x"), "a=b, c", true},
      {"no value yet takes text", ElementValue(), "abc", true},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(c.like.ParsedLike(c.text).has_value(), c.fits) << c.what;
  }
}

TEST(ElementValueTest, ParsedNumbersKeepTheElementsTypeAndWidth) {
  std::optional<ElementValue> v = Unsigned(2).ParsedLike("513");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->Type(), kBinUnsigned);
  EXPECT_EQ(v->Size(), 2u);
  EXPECT_EQ(v->Bytes(), (std::vector<unsigned char>{1, 2}));

  std::optional<ElementValue> d = ElementValue::Double(0).ParsedLike("-0.25");
  ASSERT_TRUE(d);
  double out = 0;
  std::memcpy(&out, d->Bytes().data(), 8);
  EXPECT_EQ(out, -0.25);
}

TEST(ElementValueTest, TypedValuesRoundTripAndMismatchedDataIsRefused) {
  ElementValue v;
  ASSERT_TRUE(v.Assign(TestValue::Of<int32_t>(kBinSigned, -7)));
  TestValue out;
  ASSERT_TRUE(v.CopyTo(out));
  EXPECT_EQ(out.GetDescr(), (_bin_value_descr{kBinSigned, 4, 1}));
  EXPECT_EQ(out.As<int32_t>(), -7);

  ASSERT_TRUE(v.Assign(TestValue::Text("Grid")));
  ASSERT_TRUE(v.CopyTo(out));
  EXPECT_EQ(out.GetType(), kBinText);
  EXPECT_EQ(out.AsText(), "Grid");

  // Four bytes announced, two given: the element keeps what it had.
  uint16_t two = 2;
  EXPECT_FALSE(v.Assign(TestValue(kBinUnsigned, 4, &two, 2)));
  EXPECT_EQ(v.AsText(), "Grid");

  TestValue refusing;
  refusing.refuse = true;
  EXPECT_FALSE(v.CopyTo(refusing));
  EXPECT_FALSE(ElementValue().CopyTo(out));
}

}  // namespace
}  // namespace kvdlg
