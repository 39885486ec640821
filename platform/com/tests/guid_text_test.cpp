/*
 * Checks GUIDs written to and read from the braced text form, in UTF-8 and UTF-16, and the layout
 * of newly made ones.
 */
#include "platform/com/guid_text.h"

#include <gtest/gtest.h>

#include "platform/com/memory.h"

namespace {
constexpr GUID kSample = MakeGuid("0a1b2c3d-4e5f-6789-abcd-ef0123456789");
}

TEST(GuidText, WritesUpperCaseBracedFormAndReadsEitherCase) {
  EXPECT_EQ(kv::GuidToText(kSample), "{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}");
  EXPECT_EQ(kv::GuidFromText("{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"), kSample);
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}");
  CLSID back;
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kSample);
  // The text is task memory that the caller owns.
  CoTaskMemFree(text);
}

TEST(GuidText, RefusesEverythingButTheBracedForm) {
  for (const char16_t* bad : {u"", u"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", u"{0A1B2C3D-4E5F-6789-ABCD-EF012345678}",
                              u"{0A1B2C3D-4E5F-6789-ABCD-EF01234567890}", u"{0A1B2C3D+4E5F-6789-ABCD-EF0123456789}",
                              u"{0A1B2C3D-4E5F-6789-ABCD-EF012345678G}", u"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789",
                              u"{0A1B2C3D-4E5F-6789-ABCD-EF01234567\u00e49}"}) {
    // Starts as a valid id, so GUID_NULL afterwards proves that the refusal cleared it.
    CLSID c = kSample;
    EXPECT_EQ(CLSIDFromString(bad, &c), CO_E_CLASSSTRING);
    EXPECT_EQ(c, GUID_NULL);
  }
  // The text has 38 characters and needs a 39th place for its terminator, so this buffer is one
  // short.
  char16_t small[38];
  EXPECT_EQ(StringFromGUID2(kSample, small, 38), 0);
}

TEST(GuidText, NewGuidsDifferAndCarryTheRandomVersion) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_NE(a, b);
  // The top four bits hold the version: 0x4E5F >> 12 is 4, the random kind.
  EXPECT_EQ(a.Data3 >> 12, 4);
  // The top two bits must be 10: 0xAB & 0xC0 is 0x80.
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}
