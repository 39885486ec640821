#include "platform/text/letter_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::text::SameLettersBlind;
using kv::text::UpperLetter;
using kv::text::UpperText;

TEST(LetterCase, UpperCaseBySimpleMappingInEveryScript) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"", ""},
      {"base north 7", "BASE NORTH 7"},
      {"Zaun_Ecke_\xC3\xB6", "ZAUN_ECKE_\xC3\x96"},                         // ö -> Ö
      {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E"},                             // ß has no simple upper letter
      {"\xCE\xB1\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC",           // αναφορά
       "\xCE\x91\xCE\x9D\xCE\x91\xCE\xA6\xCE\x9F\xCE\xA1\xCE\x86"},          // ΑΝΑΦΟΡΆ
      {"\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3"},                             // ς σ -> Σ Σ
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9"},  // 测量点 has no case
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                                     // full-width a -> A
      // Bytes that are no letter stay as they are, a long form too (read as
      // a letter, C0 81 would turn into an upper-case control byte).
      {"gr\xF6\xDF" "e", "GR\xF6\xDF" "E"},
      {"\xC0\x81x", "\xC0\x81X"},
      {"\xED\xA0\x80y", "\xED\xA0\x80Y"},
      {"\xE6\xB5", "\xE6\xB5"},
  };
  for (const Case& c : cases) EXPECT_EQ(UpperText(c.text), c.upper) << testing::PrintToString(c.text);
  EXPECT_EQ(UpperLetter(U'ä'), U'Ä');
  EXPECT_EQ(UpperLetter(U'Ä'), U'Ä');
  EXPECT_EQ(UpperLetter(U'ώ'), U'Ώ');
  EXPECT_EQ(UpperLetter(U'点'), U'点');
}

TEST(LetterCase, LowerCaseBySimpleMappingInEveryScript) {
  struct Case {
    char32_t letter;
    char32_t lower;
  };
  const Case cases[] = {
      {U'A', U'a'}, {U'Z', U'z'}, {U'@', U'@'},  {U'[', U'['},  {U'a', U'a'}, {U'7', U'7'},
      {U'Σ', U'σ'}, {U'ς', U'ς'}, {U'Ά', U'ά'},  {U'Ä', U'ä'},  {U'ß', U'ß'}, {U'Ї', U'ї'},
      {U'Й', U'й'}, {U'点', U'点'}, {U'א', U'א'}, {0xFF21, 0xFF41},  // full-width A -> a
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<uint32_t>(kv::text::LowerLetter(c.letter)), static_cast<uint32_t>(c.lower))
        << std::hex << static_cast<uint32_t>(c.letter);
}

TEST(LetterCase, ComparesWhateverTheCase) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"Report", "rePORT", true},
      {"Report", "Reports", false},
      {"\xCE\x91\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC S\xC3\xBC" "d",   // Αναφορά Süd
       "\xCE\xB1\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC s\xC3\xBC" "d",   // αναφορά süd
       true},
      {"\xCE\x91\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xAC",                 // Αναφορά
       "\xCE\xB1\xCE\xBD\xCE\xB1\xCF\x86\xCE\xBF\xCF\x81\xCE\xB1",                 // αναφορα (no accent)
       false},
      {"Gr\xC3\xB6\xC3\x9F" "e", "GR\xC3\x96\xC3\x9F" "E", true},                 // Größe
      {"\xE6\xB5\x8B\xE9\x87\x8F", "\xE6\xB5\x8B\xE9\x87\x8F", true},              // 测量
      {"\xE6\xB5\x8B\xE9\x87\x8F", "\xE6\xB5\x8B\xE7\x82\xB9", false},
      {"\xF6", "\xD6", false},  // Latin-1 bytes are no letters: compared as bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameLettersBlind(c.a, c.b), c.same) << testing::PrintToString(c.a) << " " << testing::PrintToString(c.b);
    EXPECT_EQ(SameLettersBlind(c.b, c.a), c.same);
  }
}

}  // namespace
