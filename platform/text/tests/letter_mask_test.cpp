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

// "?" is a letter as a reader sees it: a base with its marks. Each name is
// tried as it is usually typed (composed, marks in their canonical order)
// and as it may come from another keyboard or system (decomposed, marks in
// another order): the two are one name.
TEST(LetterMask, TakesAQuestionMarkForABaseWithItsMarks) {
  // Hebrew: שָׁלוֹם_3 as shin, qamats, shin dot (canonical order), lamed, vav,
  // holam, final mem; and with the shin dot typed before the qamats.
  const std::string shalom = "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD_3";
  const std::string shalom_dot_first = "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD_3";
  const std::string shalom_bare = "\u05E9\u05DC\u05D5\u05DD_3";
  // Arabic: مُحَمَّد_10, the shadda typed after its fatha and before it.
  const std::string muhammad = "\u0645\u064F\u062D\u064E\u0645\u064E\u0651\u062F_10";
  const std::string muhammad_shadda_first = "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F_10";
  const std::string muhammad_bare = "\u0645\u062D\u0645\u062F_10";
  // Greek: Βάση with ά as one character and as α with a combining acute;
  // ᾅ (alpha, dasia, oxia, ypogegrammeni) and its ypogegrammeni typed first.
  const std::string vasi = "\u0392\u03AC\u03C3\u03B7_0759";
  const std::string vasi_decomposed = "\u0392\u03B1\u0301\u03C3\u03B7_0759";
  const std::string alpha = "\u1F85";
  const std::string alpha_typed = "\u03B1\u0345\u0314\u0301";
  // German: Größe with ö as o and a combining diaeresis.
  const std::string groesse = "Gr\u00F6\u00DFe";
  const std::string groesse_decomposed = "Gro\u0308\u00DFe";
  // Devanagari: नमस्ते (na, ma, the conjunct s-t with its vowel e) and
  // क़िला with क़ as one character and as क and a nukta.
  const std::string namaste = "\u0928\u092E\u0938\u094D\u0924\u0947";
  const std::string qila = "\u0958\u093F\u0932\u093E";
  const std::string qila_nukta = "\u0915\u093C\u093F\u0932\u093E";
  // Chinese: 葛 with a variation selector that picks its glyph.
  const std::string ge_selected = "\u845B\U000E0100\u57CE";
  const Case cases[] = {
      {shalom, "????_3", true, true},
      {shalom, "???????_3", false, false},
      {shalom, shalom_dot_first, true, true},
      {shalom_dot_first, shalom, true, true},
      {shalom_dot_first, "\u05E9\u05C1\u05B8???_3", true, true},
      {shalom, shalom_bare, false, false},  // a letter with marks is not the bare letter
      {shalom_bare, "????_3", true, true},
      {muhammad, "????_10", true, true},
      {muhammad, "????????_10", false, false},
      {muhammad, muhammad_shadda_first, true, true},
      {muhammad_shadda_first, "??\u0645\u064E\u0651?_10", true, true},
      {muhammad, muhammad_bare, false, false},
      {muhammad_bare, "????_10", true, true},
      {vasi, vasi_decomposed, true, true},
      {vasi_decomposed, "????_0759", true, true},
      {vasi_decomposed, "?????_0759", false, false},
      {vasi_decomposed, "\u03B2\u03AC*", false, true},           // βά*
      {vasi, "\u0392\u0391\u0301\u03A3\u0397_0759", false, true},  // ΒΆΣΗ typed decomposed
      {alpha, alpha_typed, true, true},
      {alpha_typed, "?", true, true},
      {alpha, "\u1F8D", false, true},  // ᾍ
      {alpha_typed, "\u1F8D", false, true},
      {groesse_decomposed, "Gr??e", true, true},
      {groesse_decomposed, groesse, true, true},
      {groesse, "gro\u0308*", false, true},
      // An i with a dot above typed as two characters: its upper case composes.
      {"Kad\u0131k\u00F6y_i\u0307", "*_\u0130", false, true},
      {namaste, "???", true, true},
      {namaste, "??????", false, false},
      {namaste, "\u0928\u092E?", true, true},
      {namaste, "\u0928\u092E\u0938?", false, false},  // स is not the whole of स्ते
      {qila, qila_nukta, true, true},
      {qila_nukta, "??", true, true},  // क़ि and ला
      {ge_selected, "??", true, true},
      {ge_selected, "\u845B\u57CE", true, true},
      {"\u6D4B\u91CF\u70B9", "???", true, true},  // 测量点: no marks, as before
      // A byte that is no UTF-8 beside letters typed decomposed: the byte
      // is one letter, and the text around it still composes.
      {"B\xFCro" "e\u0301", "B?ro\u00E9", true, true},
      {"B\xFCro" "e\u0301", "B??ro\u00E9", false, false},
      // CR LF is one letter to a reader (and to Unicode's segmentation).
      {"a\r\nb", "a?b", true, true},
      {"a\r\nb", "a??b", false, false},
  };
  for (const Case& c : cases) Check(c);
}

// A character a reader does not see (a directional mark, the byte order
// mark, a soft hyphen) is no letter: "?" does not take it, and the mask's
// letters pass over it, in the text and in the mask alike.
TEST(LetterMask, PassesOverWhatAReaderDoesNotSee) {
  const Case cases[] = {
      {"\uFEFF" "bom_7", "????_?", false, false},
      {"\uFEFF" "bom_7", "???_?", true, true},
      {"\uFEFF" "bom_7", "bom_7", true, true},
      {"\uFEFF" "bom_7", "BOM_7", false, true},
      {"\u200F\u05E9\u05DC\u05D5\u05DD_3\u200F", "????_3", true, true},  // RLM שלום_3 RLM
      {"\u061C\u0645\u062D\u0645\u062F", "????", true, true},               // ALM محمد
      {"\u200E" "P-12", "P-12", true, true},
      {"P-12", "\u200E" "P-12", true, true},
      {"P-12", "\u200E???\u200E?", true, true},
      {"Stra\u00AD\u00DFe", "Stra?\u00DFe", false, false},  // a soft hyphen is no letter
      {"Stra\u00AD\u00DFe", "Stra\u00DFe", true, true},
      {"\u200E", "", true, true},
      {"\u200E", "?", false, false},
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
