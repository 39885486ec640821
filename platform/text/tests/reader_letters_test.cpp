#include "platform/text/reader_letters.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/utf8_letters.h"

namespace {

using kv::text::IsDefaultIgnorable;
using kv::text::ReaderLetterEnds;

// Unicode's own test of the rules, as Debian's unicode-data installs it.
constexpr char kBreakTest[] = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// A row of the break test: "÷ 0915 × 094D × 0924 ÷", a letter ending at
// each "÷" but the first. The row as UTF-8 and where its letters end.
struct Row {
  std::string text;
  std::vector<size_t> ends;
};

Row ReadRow(const std::string& row) {
  Row read;
  std::istringstream words(row);
  bool first = true;
  for (std::string word; words >> word;) {
    if (word == "\xC3\xB7") {  // ÷
      if (!first) read.ends.push_back(read.text.size());
    } else if (word != "\xC3\x97") {  // ×
      kv::text::AppendLetter(read.text, static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    }
    first = false;
  }
  return read;
}

std::string Shown(const std::vector<size_t>& ends) {
  std::string shown;
  for (const size_t end : ends) shown += std::to_string(end) + " ";
  return shown;
}

// The rows of Unicode's test file, judged by its own marks: ICU is not the
// judge of itself. None of the 602 rows of Unicode 15.0's file (Debian 12's)
// does ICU 72 answer otherwise. Where ICU 72 and 15.0's rules do differ is a
// Devanagari conjunct (consonant, virama, consonant): ICU 72 already keeps it
// in one letter as Unicode 15.1's rule GB9c does, where 15.0's rules break
// before the second consonant; the 15.0 file has no such row. The rows
// below are written as 15.1 gives them, which is what a reader of Hindi
// sees: क्त is one letter, so is क्त्य.
TEST(ReaderLetters, EndWhereUnicodesBreakTestEndsThem) {
  std::ifstream file(kBreakTest);
  ASSERT_TRUE(file) << kBreakTest << " is missing: scripts/install-deps.sh installs unicode-data";
  size_t rows = 0;
  std::vector<std::string> differing;
  for (std::string line; std::getline(file, line);) {
    const std::string row = line.substr(0, line.find('#'));
    if (row.find_first_not_of(" \t") == std::string::npos) continue;
    ++rows;
    const Row read = ReadRow(row);
    if (ReaderLetterEnds(read.text) != read.ends) differing.push_back(row);
  }
  EXPECT_GT(rows, 500u);
  EXPECT_EQ(differing, std::vector<std::string>{});

  const char* const conjuncts[] = {
      "\xC3\xB7 0915 \xC3\x97 094D \xC3\x97 0924 \xC3\xB7",                           // क्त
      "\xC3\xB7 0915 \xC3\x97 094D \xC3\x97 094D \xC3\x97 0924 \xC3\xB7",               // two viramas
      "\xC3\xB7 0915 \xC3\x97 094D \xC3\x97 200D \xC3\x97 0924 \xC3\xB7",               // a joiner within
      "\xC3\xB7 0915 \xC3\x97 093C \xC3\x97 094D \xC3\x97 0924 \xC3\xB7",               // a nukta within
      "\xC3\xB7 0915 \xC3\x97 094D \xC3\x97 0924 \xC3\x97 094D \xC3\x97 092F \xC3\xB7",  // three consonants
      "\xC3\xB7 0915 \xC3\x97 094D \xC3\xB7 0061 \xC3\xB7",                           // no consonant after
      "\xC3\xB7 0061 \xC3\x97 094D \xC3\xB7 0924 \xC3\xB7",                           // no consonant before
      "\xC3\xB7 0915 \xC3\xB7 0924 \xC3\xB7",                                         // no virama
  };
  for (const char* row : conjuncts) {
    const Row read = ReadRow(row);
    EXPECT_EQ(Shown(ReaderLetterEnds(read.text)), Shown(read.ends)) << row;
  }
}

// A byte that is no UTF-8 is a letter of its own: a mark after it starts a
// letter of its own too, as after a control, and the halves of a UTF-16
// pair written as UTF-8 (ED A0 80) are three bytes of that kind.
TEST(ReaderLetters, AByteThatIsNoUtf8IsALetterOfItsOwn) {
  const struct {
    std::string text;
    std::vector<size_t> ends;
  } cases[] = {
      {"", {}},
      {"ab", {1, 2}},
      {"a\r\nb", {1, 3, 4}},
      {"e\xCC\x81x", {3, 4}},
      {"Gr\xF6\xDF" "e", {1, 2, 3, 4, 5}},
      {"e\xFF\xCC\x81", {1, 2, 4}},
      {"\xE6\xB5", {1, 2}},
      {"\xED\xA0\x80", {1, 2, 3}},
      {"\xD7\xA9\xD7\x81\xD6\xB8\xFF\xD7\xA9", {6, 7, 9}},  // שׁ with its vowel, a byte, ש
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(ReaderLetterEnds(c.text)), Shown(c.ends)) << c.text;
}

TEST(ReaderLetters, DirectionalMarksTheByteOrderMarkAndJoinersAreIgnorable) {
  for (const char32_t code : {0x200E, 0x200F, 0x061C, 0xFEFF, 0x200D, 0x200C, 0x00AD, 0xFE0F, 0x2066, 0xE0100})
    EXPECT_TRUE(IsDefaultIgnorable(code)) << std::hex << static_cast<unsigned>(code);
  for (const char32_t code : {0x20, 0x41, 0xA0, 0x05B8, 0x05E9, 0x0651, 0x0645, 0x094D, 0x6D4B, 0x2212})
    EXPECT_FALSE(IsDefaultIgnorable(code)) << std::hex << static_cast<unsigned>(code);
}

}  // namespace
