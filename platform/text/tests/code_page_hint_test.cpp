// Which code page a text of a Windows editor's "ANSI" reads best in: names
// of places, layers and codes as surveyors write them, each in the code
// page of its script or language, one for each spelling rule that decides
// between the pages. Each text is read in the wrong page first when its
// rule is left out.
#include "platform/text/code_page_hint.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/tests/code_page_texts.h"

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

// The files of a Polish office and its Lithuanian and Latvian crews
// (code_page_texts.h): each page is judged by the letters of the languages
// it serves, so that each file is named first by the page it was saved in,
// or by one that reads its bytes alike.
TEST(CodePageHint, EachPageIsJudgedByTheLettersOfTheLanguagesItServes) {
  for (const code_page_texts::LanguageFile& file : code_page_texts::LanguageFiles()) {
    SCOPED_TRACE(file.saved_in + ": " + file.text);
    const std::string bytes = InCodePage(file.text, file.saved_in.c_str());
    const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].name, file.first) << NamedPages(bytes);
    EXPECT_EQ(kv::text::CodePageConversion(bytes).rfind("its bytes read best as ", 0), 0u);
  }
}

// The words of each script's crew as kvhost's tests hand them to it, each
// kind of file alone and beside a line more of its language
// (code_page_texts.h): each names three pages at most, its own first
// wherever the text reads as its language alone, else among them.
TEST(CodePageHint, EachLanguagesWordsNameItsPageInEveryKindOfFile) {
  using code_page_texts::FileKind;
  for (const FileKind kind : {FileKind::kAnswers, FileKind::kScript, FileKind::kExchange}) {
    for (const code_page_texts::PageWord& w : code_page_texts::PageWords()) {
      for (const bool beside : {false, true}) {
        const std::string text = code_page_texts::WordFile(kind, w, beside ? w.more : std::string());
        SCOPED_TRACE(w.page + ": " + text);
        const std::string bytes = InCodePage(text, w.page.c_str());
        std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
        ASSERT_FALSE(pages.empty());
        if (pages.size() > 3) pages.resize(3);
        if ((beside ? w.beside : w.alone) == code_page_texts::Named::kFirst) {
          EXPECT_EQ(pages[0].name, w.page) << NamedPages(bytes);
        } else {
          EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [&](const kv::text::CodePageReading& page) {
            return page.name == w.page;
          })) << NamedPages(bytes);
        }
      }
    }
  }
}

// A page that turns letters inside a word into symbols is never named
// first, however few the words: Polish of ISO-8859-2 read in Windows-1250
// is "gę¶l±", "łódĽ_3" and "¦rem". Where every page that has a letter for each byte
// does so (Polish of the DOS page 852: "Ż" is "╜" in it), the hint says that
// no page it knows reads the text, and how to name the right one.
TEST(CodePageHint, APageThatPutsSymbolsInsideWordsIsNeverNamedFirst) {
  for (const std::string text : {"Zażółć gęślą", "Name=łódź_3", "Śrem"}) {
    const std::string bytes = InCodePage(text, "ISO-8859-2");
    const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
    ASSERT_FALSE(pages.empty()) << text;
    EXPECT_STRNE(pages[0].name, "WINDOWS-1250") << text << ": " << NamedPages(bytes);
  }
  // Nor one that puts punctuation between two letters: Braşov of
  // Windows-1250 is "Bra؛ov" in the Arabic page, its ş the Arabic semicolon.
  const std::string brasov = InCodePage("Name=Braşov_3", "WINDOWS-1250");
  EXPECT_EQ(NamedPages(brasov).rfind("WINDOWS-1250 ", 0), 0u) << NamedPages(brasov);
  const std::string dos = InCodePage("Zażółć gęślą jaźń, Łódź", "CP852");
  ASSERT_FALSE(kv::text::CodePagesThatRead(dos).empty());
  EXPECT_EQ(kv::text::CodePageConversion(dos),
            "no code page it knows (WINDOWS-874, WINDOWS-1250 to WINDOWS-1258, ISO-8859-2) reads its bytes as "
            "words: each would put a symbol inside a word; 'iconv -f CODEPAGE -t UTF-8' converts it, naming the code "
            "page it was written in");
}

// Polish of a Linux editor (ISO-8859-2) whose ś begins or ends a word: the
// Windows pages read that byte as the pilcrow "¶", which stands before a
// number or alone, never against a letter. Taken as a word's end, "co¶",
// "¶roda" and "Gdzie¶" would be plain words beside a symbol, alike in every
// Windows page, and the Western European one would be named first.
TEST(CodePageHint, APilcrowAgainstALetterIsNoWordEnd) {
  for (const std::string text : {"Name=coś_1", "Layer=środa", "Name=Gdzieś_2", "# coś na środę, Gdzieś\n"}) {
    const std::string bytes = InCodePage(text, "ISO-8859-2");
    const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
    ASSERT_FALSE(pages.empty()) << text;
    EXPECT_STREQ(pages[0].name, "ISO-8859-2") << text << ": " << NamedPages(bytes);
  }
}

// The words of a Czech office, its Slovak and Hungarian crews and its
// Polish, Lithuanian and Latvian neighbours as a one-line answers file and
// a script of one line, each saved in every page its letters fit: Windows-
// 1250 and ISO-8859-2, Windows-1257 and ISO-8859-13 (whose letters are the
// Baltic Windows page's), and for Hungarian the Western European page with
// õ and û for ő and ű, which Hungarian writers on a Western Windows type
// (the same bytes as Windows-1250). A line of a few words is judged by
// where its letters stand in each language's words (Czech ů ends a word,
// Polish ł seldom after two consonants; Portuguese õ only before e; the
// Latvian ķ and ļ before a vowel, í of Central Europe seldom): the first
// page named converts each line back to its own letters.
struct FewWords {
  const char* key;
  const char* word;
};

const FewWords kCentralEuropeanAndBalticWords[] = {
    // Czech.
    {"Name", "Třebíč_3"}, {"Layer", "Hranice_pozemků"}, {"Name", "Šumperk_2"}, {"Name", "Žďár_nad_Sázavou_4"},
    {"Name", "Ďáblice_Ťápnutí_Ňouma_8"}, {"Code", "HRANIČNÍK"}, {"Name", "Zaměření_4"}, {"Note", "Mezník_u_cesty"},
    // Slovak.
    {"Name", "Ľubochňa_2"}, {"Name", "Štúrovo_5"}, {"Code", "MEDZNÍK"}, {"Name", "Dolný_Kubín_7"},
    {"Layer", "Lomové_body"}, {"Name", "Veľký_Krtíš_9"},
    // Hungarian.
    {"Name", "Kőszeg_6"}, {"Name", "Győr_1"}, {"Layer", "Földrészlet_határ"}, {"Code", "HATÁRKŐ"},
    {"Name", "Székesfehérvár_2"}, {"Name", "Hódmezővásárhely_7"}, {"Name", "Tűzoltó_3"}, {"Name", "Pécs_4"},
    // Polish.
    {"Name", "Łódź_3"}, {"Name", "Gdańsk_5"}, {"Layer", "Granica_działki"}, {"Name", "Świętokrzyskie_1"},
    {"Name", "Źródło_4"}, {"Code", "SŁUP"}, {"Name", "Kraków_4"}, {"Name", "Zielona_Góra_8"},
    // Lithuanian.
    {"Name", "Šiauliai_1"}, {"Name", "Kėdainiai_2"}, {"Layer", "Žemės_sklypo_riba"}, {"Code", "RIBOŽENKLIS"},
    {"Name", "Ąžuolynas_5"}, {"Name", "Panevėžys_3"}, {"Name", "Marijampolė_7"}, {"Name", "Biržai_4"},
    // Latvian: the first two named the Central European page first before.
    {"Code", "ROBEŽZĪME"}, {"Name", "Ķekava_3,Ļaudona_?"}, {"Name", "Rēzekne_1"}, {"Layer", "Zemes_gabala_robeža"},
    {"Name", "Jēkabpils_2"}, {"Name", "Liepāja_3"}, {"Name", "Cēsis_5"}, {"Name", "Jūrmala_6"},
};

// Where a line reads as a text of the Central European languages in
// Windows-1250 too, that page, of far more files, is named first and the
// line's own second: ISO-8859-2's ž is 1250's ľ ("Povaľská", "Ruľomberok",
// "Birľai": Slovak spellings, as likely by their letters), its Ť 1250's guillemet
// ("Ďáblice_«ápnutí": a quoted word).
const FewWords kNamedAfterWindows1250InIso88592[] = {
    {"Name", "Ďáblice_Ťápnutí_Ňouma_8"}, {"Name", "Považská_Bystrica_1"}, {"Name", "Ružomberok_3"},
    {"Name", "Biržai_4"},                {"Layer", "Zemes_gabala_robeža"}};

// `text` with the Hungarian ő and ű as a Western European keyboard gives
// them (õ, û).
std::string AsTypedOnAWesternWindows(std::string text) {
  for (const auto& [hungarian, western] :
       {std::pair<std::string, std::string>{"ő", "õ"}, {"ű", "û"}, {"Ő", "Õ"}, {"Ű", "Û"}})
    for (size_t at = text.find(hungarian); at != std::string::npos; at = text.find(hungarian, at))
      text.replace(at, hungarian.size(), western);
  return text;
}

// Whether `text` (UTF-8) has a letter in `page` for each of its letters.
bool FitsIn(const std::string& text, const char* page) {
  const iconv_t cd = iconv_open(page, "UTF-8");
  std::string out(text.size() * 2, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* at = out.data();
  size_t out_left = out.size();
  const bool fits = iconv(cd, &in, &in_left, &at, &out_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  return fits;
}

// `bytes` read in `page`, by the C library's iconv, as the hint's command
// does.
std::string FromCodePage(const std::string& bytes, const char* page) {
  const iconv_t cd = iconv_open("UTF-8", page);
  std::string out(bytes.size() * 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* at = out.data();
  size_t out_left = out.size();
  if (iconv(cd, &in, &in_left, &at, &out_left) == static_cast<size_t>(-1)) out_left = out.size();
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

TEST(CodePageHint, AFewWordsOfCentralEuropeAndTheBalticAreConvertedBackByTheFirstPageNamed) {
  size_t rows = 0;
  for (const FewWords& w : kCentralEuropeanAndBalticWords) {
    const std::string answers = std::string("Select Points -> ") + w.key + "=" + w.word + "\n";
    const std::string script = std::string("expect-point ") + w.word + " 1\n";
    for (const std::string& text : {answers, script}) {
      std::vector<std::pair<std::string, std::string>> saved;  // the page's name, the bytes
      for (const char* page : {"WINDOWS-1250", "ISO-8859-2", "WINDOWS-1257", "ISO-8859-13"})
        if (FitsIn(text, page)) saved.emplace_back(page, InCodePage(text, page));
      const std::string western = AsTypedOnAWesternWindows(text);
      if (western != text && FitsIn(western, "WINDOWS-1252")) {
        saved.emplace_back("Hungarian typed in WINDOWS-1252", InCodePage(western, "WINDOWS-1252"));
        EXPECT_EQ(saved.back().second, InCodePage(text, "WINDOWS-1250")) << text;
      }
      for (const auto& [page, bytes] : saved) {
        ++rows;
        const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
        ASSERT_FALSE(pages.empty()) << text;
        const bool second =
            page == "ISO-8859-2" &&
            std::any_of(std::begin(kNamedAfterWindows1250InIso88592), std::end(kNamedAfterWindows1250InIso88592),
                        [&](const FewWords& after) { return std::string(after.word) == w.word; });
        if (second) {
          ASSERT_GE(pages.size(), 2u) << text;
          EXPECT_STREQ(pages[0].name, "WINDOWS-1250") << text << ": " << NamedPages(bytes);
          EXPECT_STREQ(pages[1].name, "ISO-8859-2") << text << ": " << NamedPages(bytes);
          continue;
        }
        EXPECT_EQ(FromCodePage(bytes, pages[0].name), text)
            << "saved in " << page << ", read in the first page named: " << NamedPages(bytes);
      }
    }
  }
  EXPECT_GT(rows, 200u);
}

// A text of a few short words may read best in another page than its own:
// Icelandic Þingvellir alone reads as Baltic, Turkish and Central European
// (Žingvellir, Şingvellir, Ţingvellir), each named before Western
// European; a second word of it (Þjóðgarður) brings Western European among
// the three named.
TEST(CodePageHint, AFewWordsMayReadBestInAnotherPage) {
  const std::string alone = InCodePage("Select Points -> Name=Þingvellir\n", "WINDOWS-1252");
  EXPECT_EQ(kv::text::CodePageConversion(alone),
            "its bytes read best as Baltic, WINDOWS-1257: 'iconv -f WINDOWS-1257 -t UTF-8' converts it; they would "
            "also read as WINDOWS-1254 (Turkish) or WINDOWS-1250 (Central European); text in another code page names "
            "that after -f");
  const std::string two =
      InCodePage("Select Points -> Name=Þingvellir\nSelect Points -> Layer=Þjóðgarður\n", "WINDOWS-1252");
  const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(two);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_TRUE(std::any_of(pages.begin(), pages.begin() + 3,
                          [](const kv::text::CodePageReading& page) { return page.name == std::string("WINDOWS-1252"); }))
      << NamedPages(two);
}

// Latin letters in a page of another script are weighed by the languages
// that write them: the French letters of the Arabic page, as a café of
// Tunis or Sfax in an Arabic note. Weighed as letters no language of the
// page writes, the Arabic words read as Greek ones ("γήεμ") would win.
TEST(CodePageHint, LatinWordsInAPageOfAnotherScriptAreWeighedByTheirLanguages) {
  for (const std::string text : {"مقهى café à Sfax", "café à Tunis: مقهى", "# Le café près du marché, مقهى"}) {
    const std::string bytes = InCodePage(text, "WINDOWS-1256");
    const std::vector<kv::text::CodePageReading> pages = kv::text::CodePagesThatRead(bytes);
    ASSERT_FALSE(pages.empty()) << text;
    EXPECT_STREQ(pages[0].name, "WINDOWS-1256") << text << ": " << NamedPages(bytes);
  }
}

// The hint's words, whole: the first page with its iconv, then the others,
// the last after "or" (an answers file whose layer is German, as the
// README shows it).
TEST(CodePageHint, TheHintNamesTheOtherPagesTheLastAfterOr) {
  EXPECT_EQ(kv::text::CodePageConversion(InCodePage(
                "Override Job Configuration -> OK\nSelect Points -> Layer=Festpunkte_Größe\n", "WINDOWS-1252")),
            "its bytes read best as Western European, WINDOWS-1252: 'iconv -f WINDOWS-1252 -t UTF-8' converts it; "
            "they would also read as WINDOWS-1256 (Arabic) or WINDOWS-1253 (Greek); text in another code page names "
            "that after -f");
}

}  // namespace
