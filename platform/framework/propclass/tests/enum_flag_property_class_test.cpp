// Flag-item property classes: items named by their own value (a column id)
// rather than their position, in the order given.
#include <gtest/gtest.h>

#include "platform/framework/propclass/enum_flag_property_class.h"
#include "platform/framework/propclass/value_text.h"
#include "platform/framework/property_proxy.h"

namespace {

ComPtr<TEnumFlagPropertyClass> Make() {
  TComObject<TEnumFlagPropertyClass>* obj = nullptr;
  EXPECT_EQ(TComObject<TEnumFlagPropertyClass>::Create(&obj), S_OK);
  return ComPtr<TEnumFlagPropertyClass>::Adopt(obj);
}

const TEnumFlagItem kColumns[] = {{"Northing", 2002}, {"Easting", 2003}, {"Code", 15}, {"Height", 2004}};
constexpr _bin_value_descr kU16{kBinUnsigned, 2, 1};

}  // namespace

TEST(EnumFlagPropertyClass, KeepsItsItemsInOrderWithTheirValues) {
  auto cls = Make();
  ASSERT_EQ(cls->Init(kColumns, 4, "", nullptr, true), S_OK);
  ASSERT_EQ(cls->GetItemCount(), 4u);
  EXPECT_EQ(cls->GetItem(2).caption, "Code");
  EXPECT_EQ(cls->GetItem(2).value, 15u);
  EXPECT_EQ(cls->FindItem(2004), 3u);
  EXPECT_FALSE(cls->FindItem(3)) << "a position is no value";
  EXPECT_TRUE(cls->GetFlag());
  EXPECT_EQ(cls->get_kind(), kPropertyClassKindFlagItems);
  EXPECT_EQ(cls->Init(nullptr, 2, "", nullptr, false), E_POINTER);
}

TEST(EnumFlagPropertyClass, WritesAValueAsTheCaptionOfItsItemAndReadsItBack) {
  auto cls = Make();
  ASSERT_EQ(cls->Init(kColumns, 4, "", nullptr, false), S_OK);
  struct Case {
    TStoredBinValue value;
    HRESULT result;
    const char* text;
  };
  const Case cases[] = {
      {TStoredBinValue::Of<uint16_t>(kBinUnsigned, 2003), S_OK, "Easting"},
      {TStoredBinValue::Of<uint32_t>(kBinUnsigned, 15), S_OK, "Code"},
      {TStoredBinValue::Of<uint16_t>(kBinUnsigned, 1), E_INVALIDARG, ""},  // a position is no value
      {TStoredBinValue(), S_OK, ""},
      {TStoredBinValue::Of<double>(kBinFloat, 15.0), KV_E_WRONG_VALUE_TYPE, ""},
  };
  for (const Case& c : cases) {
    YString text;
    EXPECT_EQ(cls->as_text(&text, c.value, kU16, 0, nullptr), c.result);
    EXPECT_EQ(text, c.text);
  }
  TStoredBinValue read;
  ASSERT_EQ(cls->from_text("Height", &read, kU16, 0, nullptr), S_OK);
  EXPECT_EQ(ValueAsInteger(read), 2004);
  ASSERT_EQ(cls->from_text("15", &read, kU16, 0, nullptr), S_OK);
  EXPECT_EQ(ValueAsInteger(read), 15);
  EXPECT_EQ(cls->from_text("16", &read, kU16, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(cls->from_text("Nothing", &read, kU16, 0, nullptr), E_INVALIDARG);

  auto with_default = Make();
  ASSERT_EQ(with_default->Init(kColumns, 4, "(none)", nullptr, false), S_OK);
  YString text;
  EXPECT_EQ(with_default->as_text(&text, TStoredBinValue::Of<uint16_t>(kBinUnsigned, 0), kU16, 0, nullptr), S_OK);
  EXPECT_EQ(text, "(none)");
}
