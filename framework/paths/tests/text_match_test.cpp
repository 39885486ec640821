#include "framework/paths/text_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WildcardMatch, MatchesWholeTextLetterByLetter) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"", "*", true},          {"", "*.txt", false},     {".txt", "*.txt", true},   {"ac", "a?c", false},
      {"abc", "a?c", true},     {"xaxb", "*a*b", true},   {"a", "A*", false},        {"", "", true},
      {"a", "", false},         {"", "?", false},         {"abc", "abc*", true},     {"abcd", "abc", false},
      {"P100", "P1??", true},   {"P10", "P1??", false},   {"aXbXc", "a*b*c", true},  {"ab", "a**b", true},
      {"abcbd", "a*bd", true},  {"abcbe", "a*bd", false}, {"*", "*", true},          {"?", "\\?", false},
      // A letter of any script is one "?", whatever its bytes.
      {"Zaun_Ecke_\xC3\xB6", "Zaun_Ecke_?", true},
      {"Zaun_Ecke_\xC3\xB6", "zaun_ecke_?", false},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", "????_0759", true},
      {"\xCE\x92\xCE\xAC\xCF\x83\xCE\xB7_0759", "????????_0759", false},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "\xE6\xB5\x8B\xE9\x87\x8F?", true},
      {"\xE6\xB5\x8B\xE9\x87\x8F\xE7\x82\xB9", "\xE6\xB5\x8B\xE9\x87\x8F???", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(WildcardMatch, ManyStarsOnALongTextAnswerQuickly) {
  // Trying every split would take exponential time here.
  const std::string text(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  EXPECT_FALSE(WildcardMatch(text, pattern + "b"));
  EXPECT_TRUE(WildcardMatch(text, pattern + "*"));
}

TEST(ContainsNoCase, IgnoresCaseOfEveryScript) {
  EXPECT_TRUE(ContainsNoCase("Base North", "north"));
  EXPECT_TRUE(ContainsNoCase("anything", ""));
  EXPECT_TRUE(ContainsNoCase("", ""));
  EXPECT_FALSE(ContainsNoCase("", "a"));
  EXPECT_TRUE(ContainsNoCase("Mäntyharju", "MÄNTY"));
  EXPECT_FALSE(ContainsNoCase("Rover", "base"));
  // Bytes that are no UTF-8 are compared as they are.
  EXPECT_TRUE(ContainsNoCase("x\xFFy", "\xFFY"));
}

}  // namespace
