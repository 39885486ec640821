// UTF-8 to UTF-16 and back, at the boundaries that name UTF-16 (file names
// handed to the storage, texts of the interfaces): every letter arrives as
// it is, and every byte that is no letter becomes one U+FFFD of its own, so
// that no byte sequence reads as a letter it only looks like to a careless
// decoder (a "/" spelt long, half of a UTF-16 pair, a value past Unicode).
#include <gtest/gtest.h>

#include <string>

#include "platform/com/memory.h"

namespace {

TEST(UtfConversion, LettersOfEveryScriptArriveAsTheyAre) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"Job 0759.kvp", u"Job 0759.kvp"},
      {"Grenzstein_\xC3\x84" "1 Gr\xC3\xB6\xC3\x9F" "e", u"Grenzstein_Ä1 Größe"},
      {"\xCE\x9F\xCF\x81\xCE\xB9\xCF\x8C\xCF\x83\xCE\xB7\xCE\xBC\xCE\xBF_\xCE\x92" "2", u"Οριόσημο_Β2"},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", u"测量点"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
      {"\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},  // the neighbours of the UTF-16 halves
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},             // the last value of Unicode
      {"\xEF\xBF\xBD", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << testing::PrintToString(c.utf8);
  }
}

TEST(UtfConversion, EachByteThatIsNoLetterBecomesOneReplacement) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      // Halves of UTF-16 pairs, spelt in UTF-8.
      {"half\xED\xA0\x80.kvp", u"half\uFFFD\uFFFD\uFFFD.kvp"},
      {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // a pair spelt as two halves
      // Values past U+10FFFF, and lead bytes of none.
      {"big\xF4\x90\x80\x80.kvp", u"big\uFFFD\uFFFD\uFFFD\uFFFD.kvp"},
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      // Long forms of "/" and NUL.
      {"long\xC0\xAF.kvp", u"long\uFFFD\uFFFD.kvp"},
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"site.kvp\xC0\x80x", u"site.kvp\uFFFD\uFFFDx"},
      // Latin-1 and ISO-8859-7 bytes, stray continuation bytes, letters
      // cut short in the middle and at the end: nothing after them is lost.
      {"Gr\xF6\xDF" "e", u"Gr\uFFFD\uFFFDe"},
      {"\xD3\xE7\xEC", u"\uFFFD\uFFFD\uFFFD"},
      {"lone\x80.kvp", u"lone\uFFFD.kvp"},
      {"cut\xE6\xB5.kvp", u"cut\uFFFD\uFFFD.kvp"},
      {"cut\xE6\xB5", u"cut\uFFFD\uFFFD"},
      {"\xF0" "AB", u"\uFFFDAB"},
      {"\xE6\xB5" "A", u"\uFFFD\uFFFDA"},
      {"\xCE", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
}

TEST(UtfConversion, HalvesOfPairsWithoutTheirOtherHalfBecomeReplacements) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\xD834\xDD1E"), "\xF0\x9D\x84\x9E");
  EXPECT_EQ(Utf16ToUtf8(u"\xD834"), "\xEF\xBF\xBD");
}

}  // namespace
