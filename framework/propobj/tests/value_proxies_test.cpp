/*
 * Checks the value proxies on a live part: values are written, read, validated and emptied by
 * property number, and the part's getters and call counter show what reached the setter. The
 * fixture makes a new part for every test and keeps two views of it, object_ for the public
 * interface and part_ for the class itself. Proxy fetches a proxy from the factory for the
 * empty-value questions.
 */
#include <gtest/gtest.h>

#include "framework/propobj/property_access.h"
#include "framework/propobj/tests/test_part_classes.h"
#include "framework/values/simple_value.h"

namespace {

class ValueProxies : public ::testing::Test {
 protected:
  void SetUp() override {
    object_ = NewPart("value");
    // A failure here also keeps the test body from running, so no test works on a missing object.
    ASSERT_TRUE(object_);
    // The downcast holds because NewPart creates a CTestPart. part_ owns nothing and relies on
    // object_ to keep the part alive.
    part_ = static_cast<CTestPart*>(object_->GetMapObject());
  }
  TPropertyProxy* Proxy(int32_t id) {
    return static_cast<TMapPropertyObjectFactory*>(GetFactory<CTestPart>())->FindProxy(id, false);
  }
  IPropertyObject* obj() { return object_.get(); }
  TComPropertyObject object_;
  CTestPart* part_ = nullptr;
};

}  // namespace

TEST_F(ValueProxies, DescriptorsComeFromTheHeldType) {
  struct Case {
    int32_t id;
    _bin_value_descr descr;
  };
  // An unsigned long property is described as 4 bytes because its held type is uint32_t, whatever
  // the size of the platform's long.
  for (const Case& c : {Case{1, {kBinText, 0, 1}}, Case{2, {kBinUnsigned, 4, 1}}, Case{4, {kBinUnsigned, 1, 1}},
                        Case{6, {kBinFloat, 8, 1}}, Case{8, {kBinUnsigned, 2, 1}}, Case{9, {kBinFloat, 4, 1}}}) {
    _bin_value_descr d{};
    ASSERT_EQ(GetFactory<CTestPart>()->get_PropType(c.id, &d), S_OK);
    EXPECT_EQ(d, c.descr) << "property " << c.id;
  }
}

TEST_F(ValueProxies, WritesConvertIntegerWidthsAndRefuseOtherKindsBeforeTheSetter) {
  // 0xFFFF widens as unsigned to 65535, not to 0xFFFFFFFF. It is above the 1000 of ValidateCount
  // yet is stored, since the proxy's SetValue does not call the validator.
  EXPECT_EQ(obj()->set_Value(2, TBinValue<unsigned short>(0xFFFF), 0, 0, nullptr), S_OK);
  EXPECT_EQ(part_->GetCount(), 0x0000FFFFu);
  EXPECT_EQ(part_->set_count_calls, 1);
  EXPECT_EQ(obj()->set_Value(2, TBinValue<double>(3.0), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(obj()->set_Value(2, TBinValue<YString>("7"), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(obj()->set_Value(1, TBinValue<unsigned long>(7), 0, 0, nullptr), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(part_->set_count_calls, 1);
  EXPECT_EQ(part_->GetName(), "value");
}

TEST_F(ValueProxies, ValidationConvertsThenAsksTheValidator) {
  EXPECT_EQ(obj()->IsValidValue(2, TBinValue<unsigned char>(200), 0), S_OK);
  EXPECT_EQ(obj()->IsValidValue(2, TBinValue<unsigned long>(1001), 0), kTestCountTooLarge);
  EXPECT_EQ(obj()->IsValidValue(2, TBinValue<float>(1.0f), 0), KV_E_WRONG_VALUE_TYPE);
  // 1 << 20 is too large for 16 bits, yet it converts: the conversion looks at the kind of value,
  // not at its size.
  EXPECT_EQ(obj()->IsValidValue(8, TBinValue<unsigned long>(1u << 20), 0), S_OK) << "no validator: converted is valid";
  EXPECT_EQ(part_->set_count_calls, 0);
}

TEST_F(ValueProxies, ReadsWrapTheGetterAndRawAccessSkipsConversion) {
  TBinValue<YString> name;
  EXPECT_EQ(obj()->get_Value(1, &name, 0), S_OK);
  EXPECT_EQ(name.Get(), "value");
  TBinValue<double> wrong;
  // S_FALSE is a success code, so a caller that tests with FAILED would miss this refusal.
  EXPECT_EQ(obj()->get_Value(1, &wrong, 0), S_FALSE) << "the receiving value refuses another kind";
  EXPECT_FALSE(wrong.IsValid());

  uint32_t raw = 1234;
  EXPECT_EQ(obj()->set_Value_raw(2, &raw, 0, 0, nullptr), S_OK);
  EXPECT_EQ(part_->GetCount(), 1234u);
  raw = 5000;  // beyond what the validator accepts: raw writes do not ask it
  EXPECT_EQ(obj()->set_Value_raw(2, &raw, 0, 0, nullptr), S_OK);
  EXPECT_EQ(GetPropertyULong(obj(), 2), 5000u);
}

TEST_F(ValueProxies, ReadOnlyPropertyAcceptsOnlyItsCurrentValue) {
  const uint32_t serial = part_->GetSerial();
  EXPECT_EQ(obj()->IsValidValue(3, TBinValue<unsigned long>(serial), 0), S_OK);
  EXPECT_EQ(obj()->IsValidValue(3, TBinValue<unsigned long>(serial + 1), 0), KV_E_READ_ONLY);
  // The kind is checked before the comparison, so even an equal number held as a double gets the
  // type error.
  EXPECT_EQ(obj()->IsValidValue(3, TBinValue<double>(serial), 0), KV_E_WRONG_VALUE_TYPE);
  EXPECT_EQ(obj()->set_Value(3, TBinValue<unsigned long>(serial), 0, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(obj()->set_Value_raw(3, &serial, 0, 0, nullptr), KV_E_READ_ONLY);
  EXPECT_EQ(GetPropertyULong(obj(), 3), serial);
}

TEST_F(ValueProxies, EmptyValueMembersDecideTheEmptyOperations) {
  TPropertyProxy* level = Proxy(6);
  TPropertyProxy* count = Proxy(2);
  EXPECT_EQ(level->IsValidEmpty(part_), S_OK);
  EXPECT_EQ(level->IsEmpty(part_, 0), 1);
  EXPECT_EQ(obj()->set_Value(6, TBinValue<double>(2.5), 0, 0, nullptr), S_OK);
  // IsEmpty returns 1 or 0 as its HRESULT, so this 0 means "not empty" although it equals S_OK.
  EXPECT_EQ(level->IsEmpty(part_, 0), 0);
  EXPECT_EQ(obj()->SetEmpty(6, 0, 0, nullptr), S_OK);
  EXPECT_EQ(level->IsEmpty(part_, 0), 1);

  part_->level_empty_valid_ = false;
  part_->level_can_empty_ = false;
  EXPECT_EQ(level->IsValidEmpty(part_), KV_E_EMPTY_NOT_VALID);
  EXPECT_EQ(obj()->SetEmpty(6, 0, 0, nullptr), KV_E_CANNOT_EMPTY);

  // Without the members: not valid-or-invalid, always empty, cannot empty.
  EXPECT_EQ(count->IsValidEmpty(part_), S_FALSE);
  EXPECT_EQ(count->IsEmpty(part_, 0), 1);
  EXPECT_EQ(obj()->SetEmpty(2, 0, 0, nullptr), KV_E_CANNOT_EMPTY);
}
