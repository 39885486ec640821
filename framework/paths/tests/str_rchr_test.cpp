#include "framework/paths/str_rchr.h"

#include <gtest/gtest.h>

namespace {

TEST(StrRChr, FindsLastSingleByteCharacter) {
  const char* path = "C:\\jobs\\north\\site.kvp";
  EXPECT_EQ(StrRChr(path, '\\'), path + 13);
  EXPECT_EQ(StrRChr(path, 'C'), path);
  EXPECT_EQ(StrRChr(path, '/'), nullptr);
  EXPECT_EQ(StrRChr("", '\\'), nullptr);
  EXPECT_EQ(StrRChr(static_cast<const char*>(nullptr), '\\'), nullptr);
  // The terminating zero is never matched.
  EXPECT_EQ(StrRChr(path, 0), nullptr);
}

TEST(StrRChr, NeverTakesTrailByteOfDoubleByteCharacter) {
  // 0x95 0x5C is one Shift-JIS character whose trail byte equals '\'.
  const char text[] = "a\\b\x95\x5C" "c";
  EXPECT_EQ(StrRChr(text, '\\', kCodePageShiftJis), text + 1);
  // Read as a single-byte code page the same byte is a backslash.
  EXPECT_EQ(StrRChr(text, '\\', 1252), text + 4);
  // The double-byte character itself is found as a whole.
  EXPECT_EQ(StrRChr(text, 0x955C, kCodePageShiftJis), text + 3);
  // GBK lead bytes cover 0x81..0xFE.
  const char gbk[] = "x\\\xC4\x5Cy";
  EXPECT_EQ(StrRChr(gbk, '\\', kCodePageGbk), gbk + 1);
}

TEST(StrRChr, LeadByteBeforeTerminatorDoesNotReadPastTheText) {
  const char cut[] = "a\\\x95";
  EXPECT_EQ(StrRChr(cut, '\\', kCodePageShiftJis), cut + 1);
}

TEST(StrRChr, Utf8ContinuationBytesAreNotMatched) {
  // "é" is C3 A9; searching the byte A9 must not match inside it.
  const char text[] = "\xC3\xA9/x";
  EXPECT_EQ(StrRChr(text, 0xA9), nullptr);
  EXPECT_EQ(StrRChr(text, '/'), text + 2);
}

}  // namespace
