#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include "platform/com/memory.h"

TEST(Variant, CopyDuplicatesTextAndClearFreesIt) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_BSTR;
  a.bstrVal = SysAllocString(u"north");
  b.vt = VT_BSTR;
  b.bstrVal = SysAllocString(u"replaced");  // freed by the copy
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantClear(&a), S_OK);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantCopy(&b, &b), S_OK);  // self copy keeps the text
  EXPECT_EQ(std::u16string(b.bstrVal), u"north");
  EXPECT_EQ(VariantClear(&b), S_OK);
}

TEST(Variant, ScalarKindsCopyAndUnknownKindsAreRefused) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_R8;
  a.dblVal = 2.5;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.vt, VT_R8);
  EXPECT_EQ(b.dblVal, 2.5);
  a.vt = VT_BOOL;
  a.boolVal = VARIANT_TRUE;
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(b.boolVal, VARIANT_TRUE);
  a.vt = 0x2008;  // an array kind this build does not have
  EXPECT_EQ(VariantCopy(&b, &a), DISP_E_BADVARTYPE);
  EXPECT_EQ(b.vt, VT_BOOL) << "a refused copy leaves the target alone";
  EXPECT_EQ(VariantClear(&a), DISP_E_BADVARTYPE);
}
