#include "platform/text/letter_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::text::CutToColumns;
using kv::text::CutToColumnsWithMark;
using kv::text::TextColumns;

// What a terminal shows: one column a letter of Latin, Greek or Cyrillic,
// two a letter of Chinese, Japanese or Korean, none a combining mark or a
// zero-width joiner; a byte that is no letter, one.
TEST(LetterColumns, CountsTheColumnsATerminalGivesEachLetter) {
  const struct {
    std::string text;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"Zaun_Ecke", 9},
      {"Größe Süd", 9},
      {"Οριόσημο", 8},
      {"测量点", 6},
      {"テスト 한국", 11},
      {"e\xCC\x81", 1},                  // e and a combining acute
      {"Stra\xC3\x9F" "e\xE2\x80\x8D", 6},  // a zero-width joiner
      {"Gr\xF6\xDF" "e", 5},              // Windows-1252: each byte one
      {"\xE6\xB5", 2},                   // a Chinese letter cut short: two lone bytes
      // What wcwidth cannot measure, a control or a character no version of
      // Unicode has assigned, a terminal still gives a column (or shows as
      // an escape of several).
      {"\x01x", 2},
      {"\x1B", 1},
      {"\xCD\xB8", 1},                  // U+0378
      {"\xEF\xBF\xBE", 1},              // U+FFFE
      // A letter's marks that the terminal draws on it take no column; a
      // spacing mark, drawn beside it, takes its own.
      {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", 4},  // שָׁלוֹם
      {"\u0645\u064F\u062D\u064E\u0645\u064E\u0651\u062F", 4},  // مُحَمَّد
      {"\u0915\u093F", 2},              // कि
  };
  for (const auto& c : cases) EXPECT_EQ(TextColumns(c.text), c.columns) << c.text;
}

TEST(LetterColumns, CutsBetweenLettersToFitTheColumns) {
  const struct {
    std::string text;
    size_t columns;
    std::string cut;
  } cases[] = {
      {"Zaun_Ecke", 4, "Zaun"},
      {"Größe", 3, "Grö"},
      {"Οριόσημο", 4, "Οριό"},
      {"测量点", 5, "测量"},    // the third letter would take the sixth column too
      {"测量点", 1, ""},
      {"测量点", 6, "测量点"},
      {"ae\xCC\x81x", 2, "ae\xCC\x81"},  // the mark stays with its letter
      {"Gr\xF6\xDF" "e", 3, "Gr\xF6"},
      // A letter as a reader sees it is kept whole or left out whole: the
      // conjunct स्ते of नमस्ते, कि with its vowel sign, a joined emoji.
      {"\u0928\u092E\u0938\u094D\u0924\u0947", 3, "\u0928\u092E"},
      {"\u0928\u092E\u0938\u094D\u0924\u0947", 4, "\u0928\u092E\u0938\u094D\u0924\u0947"},
      {"x\u0915\u093F", 2, "x"},
      {"\U0001F469\u200D\U0001F52C!", 3, ""},
      {"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", 3, "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutToColumns(c.text, c.columns), c.cut) << c.text << " " << c.columns;
}

TEST(LetterColumns, CutsWithAMarkWithinTheColumns) {
  const struct {
    std::string text;
    size_t columns;
    std::string shown;
  } cases[] = {
      {"Οριόσημο_Β", 10, "Οριόσημο_Β"},
      {"Οριόσημο_Β", 9, "Οριόση..."},
      {"测量点北京站", 9, "测量点..."},
      {"测量点北京站", 8, "测量..."},
      {"Größe_Süd", 2, ".."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutToColumnsWithMark(c.text, c.columns, "..."), c.shown) << c.text << " " << c.columns;
}

}  // namespace
