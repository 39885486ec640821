// A file name handed to the storage as UTF-16 comes back as the bytes it
// was: each byte that is no UTF-8 letter travels as a lone low half of its
// own (U+DC80 to U+DCFF), which no letter is, where text for people and
// peers gets U+FFFD and loses the byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/com/memory.h"

namespace {

TEST(FileNameConversion, EveryByteOfANameComesBack) {
  const struct {
    std::string name;
    std::u16string utf16;
  } cases[] = {
      {"Job 0759.kvp", u"Job 0759.kvp"},
      {"Grenzstein_\xC3\x84" "1.kvp", u"Grenzstein_Ä1.kvp"},
      {"\xCE\x9F\xCF\x81\xCE\xB9\xCF\x8C\xCF\x83\xCE\xB7\xCE\xBC\xCE\xBF.kvp", u"Οριόσημο.kvp"},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9.kvp", u"测量点.kvp"},
      {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
      // Latin-1 and ISO-8859-7 names, as archives of older offices unpack.
      {"Job_\xE4.kvp", u"Job_\xDCE4.kvp"},
      {"Gr\xF6\xDF" "e", u"Gr\xDCF6\xDCDF" "e"},
      {"\xD3\xE7\xEC", u"\xDCD3\xDCE7\xDCEC"},
      // What a careless decoder reads as another letter stays its bytes.
      {"half\xED\xA0\x80.kvp", u"half\xDCED\xDCA0\xDC80.kvp"},
      {"big\xF4\x90\x80\x80.kvp", u"big\xDCF4\xDC90\xDC80\xDC80.kvp"},
      {"long\xC0\xAF.kvp", u"long\xDCC0\xDCAF.kvp"},
      {"site.kvp\xC0\x80x", u"site.kvp\xDCC0\xDC80x"},
      {"cut\xE6\xB5", u"cut\xDCE6\xDCB5"},
      {"lone\x80.kvp", u"lone\xDC80.kvp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNameToUtf16(c.name), c.utf16) << testing::PrintToString(c.name);
    EXPECT_EQ(FileNameToUtf8(c.utf16), c.name) << testing::PrintToString(c.name);
  }
  // Text that is no file name keeps U+FFFD for such a byte.
  EXPECT_EQ(Utf8ToUtf16("Job_\xE4.kvp"), u"Job_\uFFFD.kvp");
  EXPECT_EQ(Utf16ToUtf8(u"Job_\xDCE4.kvp"), "Job_\xEF\xBF\xBD.kvp");
}

// Every byte string of a few bytes, each byte any value, comes back as it
// was: the conversion never joins, drops or changes bytes.
TEST(FileNameConversion, AnyBytesComeBack) {
  uint32_t seed = 0x2545F491;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (int k = round % 7; k >= 0; --k) {
      seed = seed * 1664525u + 1013904223u;
      name.push_back(static_cast<char>(seed >> 24));
    }
    ASSERT_EQ(FileNameToUtf8(FileNameToUtf16(name)), name) << testing::PrintToString(name);
  }
}

// A half that did not come from a byte (a high half alone, a low half of
// the range no byte takes) is no letter and reads as U+FFFD.
TEST(FileNameConversion, AHalfNoByteGaveIsAReplacement) {
  EXPECT_EQ(FileNameToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(FileNameToUtf8(u"a\xDC7F" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(FileNameToUtf8(u"\xD834\xDD1E"), "\xF0\x9D\x84\x9E");
}

}  // namespace
