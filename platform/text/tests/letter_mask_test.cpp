#include "platform/text/letter_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::text::MaskCase;
using kv::text::MatchMask;

struct Case {
  std::string text;
  std::string mask;
  bool exact;  // with case
  bool blind;  // whatever the case
};

void Check(const Case& c) {
  EXPECT_EQ(MatchMask(c.text, c.mask, MaskCase::kExact), c.exact)
      << testing::PrintToString(c.text) << " ~ " << testing::PrintToString(c.mask);
  EXPECT_EQ(MatchMask(c.text, c.mask, MaskCase::kBlind), c.blind)
      << testing::PrintToString(c.text) << " ~ " << testing::PrintToString(c.mask) << " (blind)";
}

TEST(LetterMask, MatchesAsciiAsBefore) {
  const Case cases[] = {
      {"", "*", true, true},          {"", "*.txt", false, false},    {".txt", "*.txt", true, true},
      {"ac", "a?c", false, false},    {"abc", "a?c", true, true},     {"xaxb", "*a*b", true, true},
      {"a", "A*", false, true},       {"", "", true, true},           {"a", "", false, false},
      {"", "?", false, false},        {"abc", "abc*", true, true},    {"abcd", "abc", false, false},
      {"P100", "P1??", true, true},   {"P10", "P1??", false, false},  {"aXbXc", "a*b*c", true, true},
      {"ab", "a**b", true, true},     {"abcbd", "a*bd", true, true},  {"abcbe", "a*bd", false, false},
      {"*", "*", true, true},         {"?", "\\?", false, false},     {"ABCD_0759", "????_0759", true, true},
      {"base", "BA?E", false, true},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LetterMask, TakesAQuestionMarkForOneLetterInEveryScript) {
  const Case cases[] = {
      // German
      {"Zaun_Ecke_\xC3\xB6", "Zaun_Ecke_?", true, true},              // Zaun_Ecke_ö
      {"Zaun_Ecke_\xC3\xB6", "Zaun_Ecke_??", false, false},
      {"Zaun_Ecke_\xC3\xB6", "zaun_ecke_\xC3\x96", false, true},       // ö against Ö
      {"Grenzstein_\xC3\x84" "1", "Grenzstein_?1", true, true},        // Grenzstein_Ä1
      {"Grenzstein_\xC3\x84" "1", "*_\xC3\xA4?", false, true},         // ä against Ä
      {"Stra\xC3\x9F" "e", "Stra?e", true, true},
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", false, true},
      // Greek
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", "????_0759", true, true},          // Βάση_0759
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", "????????_0759", false, false},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", "\xCE\xB2?\xCF\x83*", false, true},  // β?σ*
      {"\xCE\x9F\xCF\x81\xCE\xB9\xCF\x8C\xCF\x83\xCE\xB7\xCE\xBC\xCE\xBF_\xCE\x92" "2", "*_?2", true, true},
      {"\xCF\x82", "\xCE\xA3", false, true},                            // ς against Σ
      {"\xC5\xBF" "ort", "sort", false, true},                          // ſ whose upper case is S
      {"sort", "\xC5\xBF" "ort", false, true},
      // Chinese
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "\xE6\xB5\x8B\xE9\x87\x8F?", true, true},   // 测量点 ~ 测量?
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "\xE6\xB5\x8B\xE9\x87\x8F???", false, false},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "?\xE9\x87\x8F?", true, true},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "*\xE7\x82\xB9", true, true},
      {"\xE6\xB5\x8B\xE9\x87\x8F", "\xE6\xB5\x8B\xE7\x82\xB9", false, false},
      // A letter of four bytes is one letter too.
      {"\xF0\x9D\x84\x9E", "?", true, true},
      // Bytes that are no letter each stand alone and only for themselves.
      {"Gr\xF6\xDF" "e", "Gr??e", true, true},
      {"Gr\xF6\xDF" "e", "Gr\xD6?e", false, false},
      {"Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e", false, false},  // Latin-1 bytes are not the letters ö and ß
      {"Gr\xC3\xB6\xC3\x9F" "e", "Gr\xF6*", false, false},
      {"\xED\xA0\x80", "???", true, true},
      {"\xE6\xB5", "?", false, false},
      {"\xE6\xB5", "??", true, true},
      // A mask's letter never matches a part of a longer one.
      {"\xC3\xA4", "\xC3*", false, false},
      {"\xC3\xA4", "*\xA4", false, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST(LetterMask, ManyStarsOnALongTextAnswerQuickly) {
  // Trying every split would take exponential time here.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "\xCE\xB1";  // α
  std::string mask;
  for (int i = 0; i < 40; ++i) mask += "*\xCE\x91";  // *Α
  EXPECT_FALSE(MatchMask(text, mask + "b", MaskCase::kBlind));
  EXPECT_TRUE(MatchMask(text, mask + "*", MaskCase::kBlind));
  EXPECT_FALSE(MatchMask(text, mask + "*", MaskCase::kExact));
}

}  // namespace
