/*
 * Checks that a number is appended to a prefix as decimal text, and that UTF-8 text arrives in
 * task memory as terminated UTF-16.
 */
#include <gtest/gtest.h>

#include "framework/strings/int_text.h"
#include "framework/strings/wide_text.h"
#include "platform/com/memory.h"

namespace {

TEST(FormatIntAppend, AppendsTheDecimalNumber) {
  EXPECT_EQ(FormatIntAppend("Port ", 5060), "Port 5060");
  EXPECT_EQ(FormatIntAppend("x", -3), "x-3");
  EXPECT_EQ(FormatIntAppend("", 0), "0");
  // INT32_MIN has no positive counterpart in 32 bits, so formatting by plain negation would
  // overflow here.
  EXPECT_EQ(FormatIntAppend("n", INT32_MIN), "n-2147483648");
}

TEST(ToCoTaskWideString, CopiesTheTextWithItsTerminator) {
  struct Case {
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Grüße"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    LPOLESTR wide = ToCoTaskWideString(c.text);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), c.expected) << c.text;
    // The index counts UTF-16 units, not characters: the emoji fills units 0 and 1, so its
    // terminator stands at 2.
    EXPECT_EQ(wide[c.expected.size()], u'\0');
    CoTaskMemFree(wide);
  }
  LPOLESTR from_null = ToCoTaskWideString(static_cast<const char*>(nullptr));
  ASSERT_NE(from_null, nullptr);
  EXPECT_EQ(from_null[0], u'\0');
  CoTaskMemFree(from_null);
}

}  // namespace
