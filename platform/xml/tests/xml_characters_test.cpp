// What an XML file cannot hold of a name is named to the user the way he
// is shown such characters everywhere else: a character by its code, a
// byte that is no UTF-8 by its value.
#include "platform/xml/xml_characters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlCharacters, NamesEachLostCharacterByItsCodeAndEachLostByteByItsValue) {
  const struct {
    std::string text;
    std::string holdable;
    std::string lost;
  } cases[] = {
      {"Punkt_S\xC3\xBC" "d", "Punkt_S\xC3\xBC" "d", ""},
      {"tab\tnew\nline\r", "tab\tnew\nline\r", ""},
      {"Q\x1B[31m2", "Q[31m2", "U+001B"},
      {"x\xEF\xBF\xBE_8", "x_8", "U+FFFE"},  // a noncharacter is a character, not broken UTF-8
      {"non\xEF\xBF\xBE" "char\xEF\xBF\xBF", "nonchar", "U+FFFE, U+FFFF"},
      {"Punkt_S\xFC" "d", "Punkt_Sd", "the byte 0xFC"},
      {"\xEF\xBF", "", "the byte 0xEF, the byte 0xBF"},  // U+FFFE cut short
      {"\x01\xFF\x01\xEF\xBF\xBE\xFF", "", "U+0001, the byte 0xFF, U+FFFE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kv::xml::XmlHoldable(c.text), c.holdable) << ::testing::PrintToString(c.text);
    EXPECT_EQ(kv::xml::XmlLostLetters(c.text), c.lost) << ::testing::PrintToString(c.text);
  }
}

}  // namespace
