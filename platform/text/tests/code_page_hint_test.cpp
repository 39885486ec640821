// Which code page a text of a Windows editor's "ANSI" reads best in: names
// of places, layers and codes as surveyors write them, each in the code
// page of its script or language, one for each spelling rule that decides
// between the pages. Each text is read in the wrong page first when its
// rule is left out.
#include "platform/text/code_page_hint.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace {

// `text` (UTF-8) in code page `page`, converted by the C library's iconv.
std::string InCodePage(const std::string& text, const char* page) {
  const iconv_t cd = iconv_open(page, "UTF-8");
  std::string out(text.size() * 2, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &at, &out_left), static_cast<size_t>(-1)) << text << " in " << page;
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TEST(CodePageHint, EachScriptReadsBestInItsOwnCodePage) {
  const struct {
    const char* page;
    const char* text;
    const char* decided_by;
  } cases[] = {
      {"WINDOWS-1252", "Festpunkte_Größe", "accented letters among plain ones"},
      {"WINDOWS-1252", "Élève à Besançon", "accented letters among plain ones"},
      {"WINDOWS-1255", "איראן", "one script to a word"},
      {"WINDOWS-1255", "צ׳כיה", "no word of accented Latin letters alone"},
      {"WINDOWS-1256", "تشيلي", "upper case only at a word's start"},
      {"WINDOWS-1253", "Σύνδεση ως", "a Hebrew final letter only at a word's end"},
      {"WINDOWS-1251", "Размер", "a Hebrew word seldom ends in a non-final letter"},
      {"WINDOWS-1256", "يبحث", "one vowel point to a Hebrew letter"},
      {"WINDOWS-1251", "Румунія", "alef maksura seldom inside an Arabic word"},
      {"WINDOWS-1251", "Путь", "the final sigma only at a word's end"},
      {"WINDOWS-1251", "Реюньйон", "one accent to a Greek word"},
      {"WINDOWS-1255", "קפריסין", "a Greek word of three vowels has an accent"},
      {"WINDOWS-1255", "דחוף", "a Greek word seldom ends in a consonant but ς, ν, ρ"},
      {"WINDOWS-1255", "ממלכת טונגה", "no Cyrillic word ends with a hard sign"},
      {"WINDOWS-1255", "מתחם:", "the Cyrillic signs follow consonants"},
      {"WINDOWS-1255", "טורקמניסטן", "the Cyrillic й follows a vowel"},
      {"WINDOWS-1255", "מדגסקר", "no run of five Cyrillic consonants"},
      {"WINDOWS-1253", "Χονγκ Κονγκ", "no run of four Greek consonants"},
      {"WINDOWS-1255", "קנדה", "no word starts with a mark"},
      {"WINDOWS-1255", "Select Points -> name=שָׁלוֹם_3", "points on Hebrew letters"},
      {"WINDOWS-1256", "مُحَمَّد_10", "vowel signs on Arabic letters"},
      // Ukrainian letters that the Greek and the Hebrew page read as
      // symbols: "²πο³νό_4", "¯זאך_9".
      {"WINDOWS-1251", "Name=Ірпінь_4", "no symbol inside a word"},
      {"WINDOWS-1251", "Name=Їжак_9", "no symbol at a word's start"},
      // The Latin pages, each by the letters of its own languages.
      {"WINDOWS-1254", "Layer=Kontrol_Noktaları", "ı is Turkish"},
      {"WINDOWS-1258", "Mốc_đo_đạc", "tone marks after their letters are Vietnamese"},
      {"WINDOWS-874", "หมุดหลักฐาน", "the Thai page's letters"},
      {"WINDOWS-1254", "Name=İSTANBUL_1", "İ is the Turkish capital of i, not a letter of ASCII"},
      // Read in the Baltic page, Июль is "Čžėü" (Lithuanian but for ü) and
      // the Albanian Çorovodë "Ērovodė" (Latvian Ē, Lithuanian ė).
      {"WINDOWS-1251", "Июль", "the accented letters of one language to a Latin word"},
      {"WINDOWS-1252", "Çorovodë", "the accented letters of one language to a Latin word"},
      {"WINDOWS-1258", "Đà Nẵng", "a Vietnamese syllable needs no other language's letters"},
      // The Vietnamese page reads ě as e and a combining grave.
      {"WINDOWS-1250", "Pondělí", "a word with a tone mark after a letter is one Vietnamese syllable"},
      {"WINDOWS-1251", "Code=АЭ", "the vowels of a Vietnamese syllable are a group Vietnamese writes"},
      {"WINDOWS-1251", "Code=НМ", "one tone mark to a Vietnamese syllable"},
      {"WINDOWS-1250", "Nedeľa", "no symbol between two letters"},
      {"WINDOWS-1250", "Ťahanovce", "no spacing accent beside a letter"},
      {"WINDOWS-1251", "Code=ТБ", "a Thai word begins with a consonant or a vowel written before one"},
  };
  for (const auto& c : cases) {
    const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(InCodePage(c.text, c.page));
    ASSERT_FALSE(pages.empty()) << c.text;
    EXPECT_STREQ(pages[0].name, c.page) << c.text << ": " << c.decided_by;
  }
}

// The pages that read `bytes`, in the order named, each followed by a space.
std::string NamedPages(const std::string& bytes) {
  std::string listed;
  for (const kv::text::CodePageReading& page : kv::text::CodePagesThatRead(bytes))
    listed += std::string(page.name) + " ";
  return listed;
}

// A code of two capitals reads as Greek as well as Cyrillic ("ΠΟ", "РП"):
// both are named, and the rest of the text decides which comes first.
TEST(CodePageHint, ATextIsJudgedWhole) {
  const std::string alone = NamedPages(InCodePage("Code=РП", "WINDOWS-1251"));
  EXPECT_NE(alone.find("WINDOWS-1251"), std::string::npos) << alone;
  EXPECT_NE(alone.find("WINDOWS-1253"), std::string::npos) << alone;
  for (const std::string text : {"# Межові знаки біля Ірпеня\nCode=РП\n", "Code=РП\n# Точки границы участка\n"})
    EXPECT_EQ(NamedPages(InCodePage(text, "WINDOWS-1251")).rfind("WINDOWS-1251", 0), 0u) << text;
}

// Only pages with a letter for every byte are named: Windows-1255 has none
// for DF, so German text is not offered as Hebrew; a byte no page has
// (81 in every page but Arabic and Cyrillic) leaves those alone.
TEST(CodePageHint, OnlyPagesThatReadEveryByteAreNamed) {
  EXPECT_EQ(NamedPages(InCodePage("Größe", "WINDOWS-1252")).find("WINDOWS-1255"), std::string::npos);
  EXPECT_EQ(NamedPages("a\x81" "b"), "WINDOWS-1256 WINDOWS-1251 ");
}

// Pages that read the bytes alike give one text, named once by the first
// of them: plain ASCII, and German, which reads alike in every Latin page.
// Else the pages named could be Latin ones that say the same, and the Greek
// code ΧΧ ("××" in the Latin pages) would not be among them.
TEST(CodePageHint, PagesThatReadTheBytesAlikeAreNamedOnce) {
  EXPECT_EQ(NamedPages("plain ASCII"), "WINDOWS-1252 ");
  const std::string german = NamedPages(InCodePage("Festpunkte_Größe", "WINDOWS-1252"));
  EXPECT_EQ(german.rfind("WINDOWS-1252 ", 0), 0u) << german;
  for (const char* alike : {"WINDOWS-1250", "WINDOWS-1254", "WINDOWS-1257", "WINDOWS-1258"})
    EXPECT_EQ(german.find(alike), std::string::npos) << german;
  const std::string hint = kv::text::CodePageConversion(InCodePage("Code=ΧΧ", "WINDOWS-1253"));
  EXPECT_NE(hint.find("WINDOWS-1253"), std::string::npos) << hint;
}

// A hint names three pages at most: the likeliest, where a longer list would
// bury the one a reader wants.
TEST(CodePageHint, AHintNamesThreePagesAtMost) {
  const std::string text = InCodePage("Code=РП", "WINDOWS-1251");
  ASSERT_GT(kv::text::CodePagesThatRead(text).size(), 3u);
  const std::string hint = kv::text::CodePageConversion(text);
  size_t named = 0;
  for (size_t at = hint.find("WINDOWS-"); at != std::string::npos; at = hint.find("WINDOWS-", at + 1)) ++named;
  // The first page is named twice: in its words and in its iconv.
  EXPECT_EQ(named, 4u) << hint;
}

}  // namespace
