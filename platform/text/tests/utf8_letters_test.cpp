/*
 * Checks the UTF-8 letter functions against tables of literal byte strings, so the expected
 * lengths, offsets and cuts do not come from the code under test. DecodeLetter is tried first, on
 * single letters and on byte runs it must refuse, since walking, counting and cutting rest on what
 * it accepts. Later tables mix Latin, Greek and Chinese text with bytes in other encodings, where
 * a stray byte has to count as one step. The tests share nothing but one constant and can run in
 * any order.
 */
#include "platform/text/utf8_letters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::text::AppendLetter;
using kv::text::CountLetters;
using kv::text::CutToBytes;
using kv::text::CutToLetters;
using kv::text::CutWithMark;
using kv::text::DecodeLetter;
using kv::text::FindInvalidUtf8;
using kv::text::IsValidUtf8;
using kv::text::LetterStep;

constexpr size_t kNone = std::string_view::npos;

TEST(Utf8Letters, DecodesEveryWellFormedLetterAndNothingElse) {
  struct Case {
    std::string bytes;
    size_t length;  // 0: no letter
    char32_t code;
  };
  // Literals are split after some hex escapes because an escape takes in every hex digit that
  // follows: "\xC3A" would be read as one oversized value. The NUL row gives its length, as a
  // string built from the bare literal would end at the NUL and be empty.
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC3\xA4", 2, U'ä'},
      {"\xC3\x9F", 2, U'ß'},
      {"\xCE\xA9", 2, U'Ω'},
      {"\xCF\x82", 2, U'ς'},
      {"\xE6\xB5\x8B", 3, U'测'},
      {"\xE2\x80\xAE", 3, 0x202E},
      {"\xED\x9F\xBF", 3, 0xD7FF},          // the last value before the UTF-16 halves
      {"\xEE\x80\x80", 3, 0xE000},          // the first after them
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9D\x84\x9E", 4, 0x1D11E},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},    // the last value of Unicode
      {std::string("\0", 1), 1, 0},
      // Long forms: a value spelt in more bytes than it needs.
      {"\xC0\x80", 0, 0},
      {"\xC0\xAF", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x80\x80", 0, 0},
      {"\xE0\x80\xAF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x80\x80\x80", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // Halves of UTF-16 pairs.
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xAF\xBF", 0, 0},
      {"\xED\xB0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      // Values past U+10FFFF, and lead bytes of none.
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF4\xBF\xBF\xBF", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF7\xBF\xBF\xBF", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFE", 0, 0},
      {"\xFF", 0, 0},
      // Stray continuation bytes and letters cut short.
      {"\x80", 0, 0},
      {"\xBF", 0, 0},
      {"\xC3", 0, 0},
      {"\xCE", 0, 0},
      {"\xE6\xB5", 0, 0},
      {"\xF0\x9D\x84", 0, 0},
      {"\xC3" "A", 0, 0},
      {"\xE6\xB5" "A", 0, 0},
      {"\xE6" "A" "\x8B", 0, 0},
      {"\xF0\x9D\x84" "A", 0, 0},
  };
  for (const Case& c : cases) {
    // The preset lies above U+10FFFF, so no row expects it, and a decoder that returns a length
    // without storing the value is caught.
    char32_t code = 0xABCDEF;
    EXPECT_EQ(DecodeLetter(c.bytes, 0, &code), c.length) << testing::PrintToString(c.bytes);
    if (c.length != 0) EXPECT_EQ(code, c.code) << testing::PrintToString(c.bytes);
    EXPECT_EQ(LetterStep(c.bytes, 0), c.length == 0 ? 1 : c.length) << testing::PrintToString(c.bytes);
    // Two answers are enough because a row holds either exactly one letter or bytes that fail at
    // offset 0. A row with a good letter followed by a bad byte would need its own expected
    // offset.
    EXPECT_EQ(FindInvalidUtf8(c.bytes), c.length == c.bytes.size() ? kNone : 0) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Letters, DecodesAtAnOffsetAndNeverReadsPastTheEnd) {
  // Ten ASCII bytes come first, so the last letter fills offsets 10 and 11 and the size is 12.
  // Offset 11 is then a continuation byte and offset 12 is the end.
  const std::string text = "Zaun_Ecke_\xC3\xB6";
  char32_t code = 0;
  EXPECT_EQ(DecodeLetter(text, 10, &code), 2u);
  EXPECT_EQ(code, U'ö');
  EXPECT_EQ(DecodeLetter(text, 11), 0u);
  EXPECT_EQ(DecodeLetter(text, 12), 0u);
  // Only the end gives a step of 0; a stray byte gives 1, so a walk can tell the two apart.
  EXPECT_EQ(LetterStep(text, 12), 0u);
  // A view that ends inside a letter does not see the rest of it.
  EXPECT_EQ(DecodeLetter(std::string_view(text).substr(0, 11), 10), 0u);
}

TEST(Utf8Letters, AppendsTheShortestFormAndU_FFFDForNoLetter) {
  // The values sit on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000, then the highest value allowed.
  const char32_t letters[] = {U'A', U'ä', U'Ω', U'测', 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
  for (const char32_t code : letters) {
    std::string out;
    AppendLetter(out, code);
    char32_t back = 0;
    // Decoding the whole output also proves that it is the shortest form, because DecodeLetter
    // refuses long ones.
    EXPECT_EQ(DecodeLetter(out, 0, &back), out.size()) << static_cast<uint32_t>(code);
    EXPECT_EQ(back, code);
  }
  // The first and last UTF-16 halves, the first value past the range and the largest 32-bit value
  // each have to become the three bytes of U+FFFD.
  for (const char32_t code : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    AppendLetter(out, code);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << static_cast<uint32_t>(code);
  }
}

TEST(Utf8Letters, SaysWhereATextStopsBeingUtf8) {
  struct Case {
    std::string text;
    size_t at;
  };
  // The offset is that of the byte where a letter fails to start, not of the byte that breaks it.
  // In E6 B5 8B E9 87 the first letter is whole and the second lacks its last byte, so the answer
  // is 3, where E9 stands.
  const Case cases[] = {
      {"", kNone},
      {"Grenzstein_\xC3\x84" "1", kNone},
      {"\xCE\x9F\xCF\x81\xCE\xB9\xCF\x8C\xCF\x83\xCE\xB7\xCE\xBC\xCE\xBF_\xCE\x92" "2", kNone},  // Οριόσημο_Β2
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", kNone},                                       // 测量点
      {"Festpunkte_Gr\xF6\xDF" "e", 13},                                                      // Windows-1252
      {"\xD3\xF1\xE9\xFC\xF3\xE7\xEC\xEF", 0},                                                // ISO-8859-7
      {"\xE6\xB5\x8B\xE9\x87", 3},
      {"Job_\xED\xA0\x80.kvp", 4},
      {"P\xF4\x90\x80\x80", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindInvalidUtf8(c.text), c.at) << testing::PrintToString(c.text);
    EXPECT_EQ(IsValidUtf8(c.text), c.at == kNone);
  }
}

TEST(Utf8Letters, CountsLettersNotBytes) {
  struct Case {
    std::string text;
    size_t letters;
  };
  // In the row with F6 DF, F6 can lead no letter, while DF could lead one of two bytes but is
  // followed by "e". Both count alone, which makes five with G, r and e.
  const Case cases[] = {
      {"", 0},
      {"ABCD_0759", 9},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", 9},  // Βάση_0759
      {"Zaun_Ecke_\xC3\xB6", 11},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", 3},    // 测量点
      {"\xF0\x9D\x84\x9E", 1},
      // Each byte that is no letter counts on its own.
      {"Gr\xF6\xDF" "e", 5},
      {"\xED\xA0\x80", 3},
      {"\xE6\xB5", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CountLetters(c.text), c.letters) << testing::PrintToString(c.text);
}

TEST(Utf8Letters, CutsBetweenLettersWithinABound) {
  struct Case {
    std::string text;
    size_t bound;
    std::string bytes_cut;    // CutToBytes(text, bound)
    std::string letters_cut;  // CutToLetters(text, bound)
  };
  const std::string greek = "\xCE\xA0\xCE\xBF\xCE\xBB\xCF\x8D";  // Πολύ
  const std::string chinese = "\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9";  // 测量点
  // One bound serves both cuts, as bytes and as letters. With 5, "Straße" is cut to "Stra" by
  // bytes, since ß would end at byte 6, but keeps ß as its fifth letter.
  const Case cases[] = {
      {"Grenze", 4, "Gren", "Gren"},
      {"Grenze", 6, "Grenze", "Grenze"},
      {"Grenze", 60, "Grenze", "Grenze"},
      {"Grenze", 0, "", ""},
      {"Stra\xC3\x9F" "e", 5, "Stra", "Stra\xC3\x9F"},
      {"Stra\xC3\x9F" "e", 6, "Stra\xC3\x9F", "Stra\xC3\x9F" "e"},
      {greek, 3, "\xCE\xA0", "\xCE\xA0\xCE\xBF\xCE\xBB"},
      {greek, 7, "\xCE\xA0\xCE\xBF\xCE\xBB", greek},
      {chinese, 2, "", "\xE6\xB5\x8B\xE9\x87\x8F"},
      {chinese, 5, "\xE6\xB5\x8B", chinese},
      {chinese, 8, "\xE6\xB5\x8B\xE9\x87\x8F", chinese},
      {"\xF0\x9D\x84\x9E" "x", 3, "", "\xF0\x9D\x84\x9E" "x"},
      // Bytes that are no letter are cut one by one: none is lost to a
      // search for the start of a letter.
      {std::string(50, '\x80'), 7, std::string(7, '\x80'), std::string(7, '\x80')},
      {"Gr\xF6\xDF" "e", 3, "Gr\xF6", "Gr\xF6"},
      {"A\xE6\xB5" "B", 2, "A\xE6", "A\xE6"},
      {"A\xE6\xB5" "B", 3, "A\xE6\xB5", "A\xE6\xB5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutToBytes(c.text, c.bound), c.bytes_cut) << testing::PrintToString(c.text) << " " << c.bound;
    EXPECT_EQ(CutToLetters(c.text, c.bound), c.letters_cut) << testing::PrintToString(c.text) << " " << c.bound;
  }
}

TEST(Utf8Letters, CutsWithAMarkWithinTheBound) {
  struct Case {
    std::string text;
    size_t bound;
    std::string shown;
  };
  // The mark's bytes come out of the bound first. For Βάση_0759 with 8, the three dots leave 5
  // bytes, two Greek letters use 4 of them, and the result has 7 bytes.
  const Case cases[] = {
      {"Zaun_Ecke", 9, "Zaun_Ecke"},
      {"Zaun_Ecke", 8, "Zaun_..."},
      {"Zaun_Ecke_\xC3\xB6\xC3\xB6", 12, "Zaun_Ecke..."},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", 8, "\xCE\x92\xCE\xAC..."},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", 6, "\xCE\x92..."},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", 8, "\xE6\xB5\x8B..."},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", 5, "..."},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", 2, ".."},
  };
  for (const Case& c : cases) {
    const std::string shown = CutWithMark(c.text, c.bound, "...");
    EXPECT_EQ(shown, c.shown) << testing::PrintToString(c.text) << " " << c.bound;
    // The result may be shorter than the bound, as a letter that does not fit is dropped whole.
    EXPECT_LE(shown.size(), c.bound);
  }
  // A mark of letters is cut between them too.
  EXPECT_EQ(CutWithMark("\xCE\xA0\xCE\xBF\xCE\xBB\xCF\x8D", 3, "\xE2\x80\xA6"), "\xE2\x80\xA6");
  // The mark is a single letter of three bytes, so a bound of 2 leaves nothing rather than a part
  // of it.
  EXPECT_EQ(CutWithMark("\xCE\xA0\xCE\xBF\xCE\xBB\xCF\x8D", 2, "\xE2\x80\xA6"), "");
  // Here 2 bytes remain beside the mark, just enough for one Greek letter.
  EXPECT_EQ(CutWithMark("\xCE\xA0\xCE\xBF\xCE\xBB\xCF\x8D", 5, "\xE2\x80\xA6"), "\xCE\xA0\xE2\x80\xA6");
}

}  // namespace
