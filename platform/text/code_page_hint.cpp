#include "platform/text/code_page_hint.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <span>

#include "platform/text/code_page_bytes.h"
#include "platform/text/letter_case.h"
#include "platform/text/utf8_letters.h"

namespace kv::text {

namespace {

enum class WritingSystem { kNone, kLatin, kGreek, kCyrillic, kHebrew, kArabic, kThai };

// The pages a hint names at most: the likeliest readings, where a longer
// list would bury the one a reader wants.
constexpr size_t kPagesNamed = 3;

// A Latin letter beyond ASCII and its share, per thousand, of such letters
// in the texts of a language (from its letter counts); and where it stands
// in the language's words, as nine digits, one for each place: at a word's
// start, after a vowel or after a consonant, each at the word's end, before
// a vowel or before a consonant (start-end, start-vowel, start-consonant,
// vowel-end, ..., consonant-consonant). A digit d says that the letter
// stands there 2^d times less often than where it stands most, 9 never
// (Portuguese õ stands only before e: "põe", "lições"; Czech ů ends most
// words it stands in, Polish ł seldom after a consonant at a word's end).
// Counted in the words of the translations of the programs a Debian system
// ships in the language (scripts/code_page_letter_places.py); none where
// they hold too few of the letter.
struct LetterShare {
  char32_t letter;
  int per_mille;
  const char* places = nullptr;
};

// The languages written in Latin letters, each by the letters beyond ASCII
// it writes, in lower case (İ, whose lower case is ASCII, as itself). A
// word holds the letters of one of them, or is a Vietnamese syllable:
// "Môìc", "Iţýk" or "Đŕçěĺđ" is another page's text read in the wrong one.
constexpr LetterShare kGerman[] = {{U'ü', 428, "993999780"}, {U'ä', 249, "983995940"}, {U'ö', 191, "993995980"},
                                   {U'ß', 132, "999303999"}};
constexpr LetterShare kFrench[] = {{U'é', 531, "992555220"}, {U'à', 172, "099999499"}, {U'è', 96, "997993890"},
                                   {U'ê', 77, "990993991"}, {U'ç', 30, "959909909"}, {U'û', 21, "999991190"},
                                   {U'ù', 20, "999096959"}, {U'â', 18, "994795650"}, {U'î', 16, "992990497"},
                                   {U'ô', 8, "998998880"}, {U'œ', 6, "949999909"}, {U'ë', 3, "999091291"},
                                   {U'ï', 2, "996130999"}, {U'ÿ', 1}, {U'æ', 1}, {U'ü', 1, "994999310"}};
// Spanish, Galician.
constexpr LetterShare kSpanish[] = {{U'ó', 278, "896690392"}, {U'í', 243, "993573420"}, {U'á', 169, "593995150"},
                                    {U'é', 145, "194592260"}, {U'ñ', 104, "999909999"}, {U'ú', 56, "993994340"},
                                    {U'ü', 4, "995999401"}};
constexpr LetterShare kPortuguese[] = {{U'ã', 156, "999989709"}, {U'é', 146, "096997481"}, {U'á', 146, "954993170"},
                                       {U'ç', 115, "979909929"}, {U'í', 94, "993892970"}, {U'ê', 73, "997792260"},
                                       {U'ó', 63, "997997380"}, {U'â', 42, "994996990"}, {U'ú', 42, "992992990"},
                                       {U'ô', 42, "999996990"}, {U'õ', 42, "999989909"}, {U'à', 21, "093999999"},
                                       {U'ü', 1}};
constexpr LetterShare kItalian[] = {{U'à', 396, "999299097"}, {U'è', 248, "099899898"}, {U'ù', 114, "799098279"},
                                    {U'ò', 99, "999089798"}, {U'é', 59, "696495051"}, {U'ì', 50, "599559092"},
                                    {U'í', 10, "459334021"}, {U'ó', 10, "394491130"}, {U'î', 5},
                                    {U'ú', 5, "939994031"}};
constexpr LetterShare kCatalan[] = {{U'à', 250, "954495180"}, {U'é', 200, "990997191"}, {U'è', 150, "794494770"},
                                    {U'í', 120, "892697260"}, {U'ò', 100, "996997290"}, {U'ó', 80, "899098494"},
                                    {U'ç', 40, "999109509"}, {U'ú', 30, "991999290"}, {U'ï', 20, "999940999"},
                                    {U'ü', 10, "999997907"}};
// Dutch, Afrikaans.
constexpr LetterShare kDutch[] = {{U'ë', 350, "994030695"}, {U'é', 300, "904390130"}, {U'ê', 80, "919968604"},
                                  {U'è', 60}, {U'ï', 60, "996540998"}, {U'ö', 30, "992999920"}, {U'ô', 20}, {U'ü', 20},
                                  {U'á', 20, "993694190"}, {U'ó', 20, "995990410"}, {U'û', 20}, {U'í', 10, "995443110"},
                                  {U'ú', 10}};
// Danish, Norwegian.
constexpr LetterShare kDanish[] = {{U'å', 390, "193899040"}, {U'ø', 310, "993989870"}, {U'æ', 290, "993997980"},
                                   {U'é', 5, "962574450"}, {U'è', 2}, {U'ê', 1}, {U'ó', 1}, {U'ò', 1}, {U'ô', 1}};
constexpr LetterShare kSwedish[] = {{U'ä', 405, "992999990"}, {U'å', 300, "993999160"}, {U'ö', 294, "993999980"},
                                    {U'é', 5, "795394030"}, {U'ü', 1, "994999320"}};
constexpr LetterShare kIcelandic[] = {{U'ð', 329, "977011426"}, {U'á', 135, "374897340"}, {U'í', 118, "393784420"},
                                      {U'þ', 109, "403923924"}, {U'ó', 74, "982494250"}, {U'æ', 65, "996999660"},
                                      {U'ö', 58, "993886680"}, {U'é', 48, "999569250"}, {U'ú', 46, "991976220"},
                                      {U'ý', 17, "996989580"}};
constexpr LetterShare kFaroese[] = {{U'ð', 250, "299001356"}, {U'á', 200, "393999390"}, {U'í', 150, "493999690"},
                                    {U'ø', 150, "992999990"}, {U'ó', 120, "992999990"}, {U'ú', 100}, {U'æ', 30},
                                    {U'ý', 30}};
constexpr LetterShare kFinnish[] = {{U'ä', 880, "554392110"}, {U'ö', 115, "996494230"}, {U'å', 2},
                                    {U'š', 2, "949533909"}, {U'ž', 1}};
constexpr LetterShare kEstonian[] = {{U'ä', 340, "964992910"}, {U'õ', 310, "953983900"}, {U'ü', 260, "781582920"},
                                     {U'ö', 80, "999251705"}, {U'š', 7, "924624909"}, {U'ž', 3, "959929405"}};
constexpr LetterShare kAlbanian[] = {{U'ë', 930, "794999090"}, {U'ç', 70, "401505414"}};
constexpr LetterShare kTurkish[] = {{U'ı', 422, "898999190"}, {U'ü', 153, "994998390"}, {U'ş', 147, "935210949"},
                                    {U'ç', 96, "619304839"}, {U'ğ', 93, "979502999"}, {U'ö', 64, "891999890"},
                                    {U'İ', 60}, {U'â', 1, "999993250"}, {U'î', 1}, {U'û', 1}};
constexpr LetterShare kPolish[] = {{U'ł', 274, "949312604"}, {U'ó', 148, "997996990"}, {U'ę', 135, "998191290"},
                                   {U'ś', 106, "993690991"}, {U'ć', 97, "999099099"}, {U'ż', 92, "938320846"},
                                   {U'ą', 91, "999593190"}, {U'ń', 47, "996190995"}, {U'ź', 10, "990190131"}};
constexpr LetterShare kCzech[] = {{U'í', 208, "999999090"}, {U'ě', 154, "999999290"}, {U'ý', 126, "999999090"},
                                  {U'á', 110, "999995290"}, {U'ž', 91, "928301436"}, {U'š', 87, "913200800"},
                                  {U'é', 80, "899999091"}, {U'č', 58, "713201926"}, {U'ř', 48, "929425607"},
                                  {U'ů', 26, "899999091"}, {U'ú', 6, "990994995"}, {U'ó', 3, "999997890"},
                                  {U'ď', 2, "999013944"}, {U'ť', 1, "999019434"}, {U'ň', 1, "959011405"}};
constexpr LetterShare kSlovak[] = {{U'á', 210, "897995190"}, {U'í', 160, "998599290"}, {U'ý', 130, "899999091"},
                                   {U'č', 90, "516301916"}, {U'ž', 80, "928401934"}, {U'é', 70, "898999091"},
                                   {U'š', 70, "910210601"}, {U'ú', 60, "993997290"}, {U'ť', 40, "989049259"},
                                   {U'ľ', 30, "849310918"}, {U'ď', 20, "619023439"}, {U'ó', 20, "997995890"},
                                   {U'ô', 20, "999999990"}, {U'ä', 10, "999997790"}, {U'ň', 10, "939005209"},
                                   {U'ĺ', 2, "999998990"}, {U'ŕ', 2}};
constexpr LetterShare kHungarian[] = {{U'é', 325, "993998790"}, {U'á', 283, "994994860"}, {U'ó', 83, "785373040"},
                                      {U'ö', 83, "993998990"}, {U'ő', 75, "895999040"}, {U'í', 58, "994994890"},
                                      {U'ü', 50, "993996560"}, {U'ú', 25, "891892170"}, {U'ű', 17, "795999150"}};
// Croatian, Bosnian, Slovenian.
constexpr LetterShare kCroatian[] = {{U'č', 300, "935301925"}, {U'š', 260, "922510922"}, {U'ž', 220, "939601917"},
                                     {U'ć', 180, "929404948"}, {U'đ', 40, "979909968"}};
constexpr LetterShare kRomanian[] = {{U'ă', 400, "899799062"}, {U'î', 140, "870997998"}, {U'ş', 140, "923902959"},
                                     {U'ţ', 100, "969809717"}, {U'â', 80, "998998970"}, {U'ș', 70, "925602949"},
                                     {U'ț', 70, "959909809"}};
constexpr LetterShare kLatvian[] = {{U'ā', 290, "997995270"}, {U'ī', 135, "995997590"}, {U'ē', 130, "997998490"},
                                    {U'š', 95, "926903322"}, {U'ū', 45, "999997790"}, {U'ņ', 30, "959903928"},
                                    {U'ļ', 30, "949402909"}, {U'ž', 30, "949403914"}, {U'č', 22, "909914924"},
                                    {U'ķ', 20, "949929609"}, {U'ģ', 8, "939909925"}};
constexpr LetterShare kLithuanian[] = {{U'ė', 219, "999998190"}, {U'ų', 178, "899196098"}, {U'š', 164, "913300632"},
                                       {U'ž', 110, "811400404"}, {U'ą', 82, "899497092"}, {U'į', 82, "180994195"},
                                       {U'č', 68, "939907919"}, {U'ū', 68, "997994990"}, {U'ę', 27, "699979092"}};
// Vietnamese: its tone marks, which the page writes after their letter
// (acute, grave, dot below, hook above, tilde), and the letters with their
// tone that the page holds whole.
constexpr LetterShare kVietnamese[] = {{U'\u0301', 129}, {U'\u0300', 129}, {U'\u0323', 107}, {U'đ', 86}, {U'ư', 64},
                                       {U'\u0309', 64},  {U'á', 52},       {U'ơ', 43},       {U'â', 43}, {U'ê', 43},
                                       {U'ô', 43},       {U'\u0303', 43},  {U'à', 43},       {U'ă', 34}, {U'ó', 21},
                                       {U'í', 17},       {U'é', 13},       {U'ù', 13},       {U'ú', 9},  {U'è', 4}};

struct LatinLanguage {
  std::span<const LetterShare> letters;
  // Vietnamese: a word is one syllable as it spells one, its letters those
  // of its syllables whatever their share.
  bool syllables = false;
  // How seldom the language writes each letter of ASCII, a to z, against
  // the languages here on average, a digit each as the places above (from
  // the same counts): the z of Estonian, the k of Portuguese and Italian,
  // the v of Polish are 8 to 32 times rarer.
  const char* ascii = nullptr;
};

enum Language : unsigned char {
  kGermanLanguage,
  kFrenchLanguage,
  kSpanishLanguage,
  kPortugueseLanguage,
  kItalianLanguage,
  kCatalanLanguage,
  kDutchLanguage,
  kDanishLanguage,
  kSwedishLanguage,
  kIcelandicLanguage,
  kFaroeseLanguage,
  kFinnishLanguage,
  kEstonianLanguage,
  kAlbanianLanguage,
  kTurkishLanguage,
  kPolishLanguage,
  kCzechLanguage,
  kSlovakLanguage,
  kHungarianLanguage,
  kCroatianLanguage,
  kRomanianLanguage,
  kLatvianLanguage,
  kLithuanianLanguage,
  kVietnameseLanguage,
  kLanguages
};

constexpr std::array<LatinLanguage, kLanguages> kLatinLanguages = {{
    {kGerman, false, "10000000021000111000010010"},
    {kFrench, false, "00000000023000000000011013"},
    {kSpanish, false, "00000011023000000000011012"},
    {kPortuguese, false, "01000010024000000000002032"},
    {kItalian, false, "00000000033000000000011110"},
    {kCatalan, false, "00000001024000000000012022"},
    {kDutch, false, "00000000000000002000100011"},
    {kDanish, false, "10200000000000003000002104"},
    {kSwedish, false, "00100000010000001000101003"},
    {kIcelandic, false, "00111000000000111000000102"},
    {kFaroese, false, "00101001000000001000000002"},
    {kFinnish, false, "02210220000000003100002005"},
    {kEstonian, false, "00200100000000003100002135"},
    {kAlbanian, false, "00100000000100100000011010"},
    {kTurkish, false, "00100100030000112011011100"},
    {kPolish, false, "00000101000100002011040200"},
    {kCzech, false, "00000120100000002100002000"},
    {kSlovak, false, "00000120100100004000002000"},
    {kHungarian, false, "00110000100000013000102100"},
    {kCroatian, false, "00100201000000003000002130"},
    {kRomanian, false, "00000011034000003000012030"},
    {kLatvian, false, "00101102000001004000003140"},
    {kLithuanian, false, "00201102000000003000002102"},
    {kVietnamese, true},
}};

// A language a page serves and how much of the page's text is written in
// it, per cent.
struct Served {
  Language language;
  double per_cent;
};

constexpr Served kWesternEuropean[] = {
    {kSpanishLanguage, 22},   {kPortugueseLanguage, 18}, {kFrenchLanguage, 18},    {kGermanLanguage, 17},
    {kItalianLanguage, 9},    {kDutchLanguage, 5},       {kSwedishLanguage, 3},    {kDanishLanguage, 3},
    {kFinnishLanguage, 2},    {kCatalanLanguage, 2},     {kAlbanianLanguage, 0.9}, {kIcelandicLanguage, 0.1},
    {kFaroeseLanguage, 0.02}};
constexpr Served kCentralEuropean[] = {{kPolishLanguage, 35},   {kCzechLanguage, 14},   {kHungarianLanguage, 14},
                                       {kRomanianLanguage, 13}, {kCroatianLanguage, 9}, {kSlovakLanguage, 7}};
constexpr Served kTurkishServed[] = {{kTurkishLanguage, 100}};
constexpr Served kBaltic[] = {
    {kLithuanianLanguage, 40}, {kLatvianLanguage, 30}, {kEstonianLanguage, 15}, {kPolishLanguage, 15}};
constexpr Served kVietnameseServed[] = {{kVietnameseLanguage, 100}};

struct CodePage {
  CodePageReading reading;
  WritingSystem script;
  // The languages of Latin letters a page of Latin letters serves; a page
  // of another script is read as the Western European page reads its Latin
  // words (the French letters of the Arabic page).
  std::span<const Served> languages;
  // A page a file of "ANSI" text is seldom in: ISO-8859-2, which Linux
  // editors wrote before UTF-8, is named before Windows-1250 only where
  // its reading is the likelier by more than that.
  bool seldom = false;
};

// Every code page of a script, in the order in which pages that are as
// likely are named: the pages of the most texts first. ISO-8859-2 is the
// Central European page of Linux editors, whose Polish ą, ś and ź the
// Windows page reads as "±", "¶" and "Ľ".
constexpr std::array<CodePage, 11> kHintPages = {{
    {{"WINDOWS-1252", "Western European"}, WritingSystem::kLatin, kWesternEuropean},
    {{"WINDOWS-1255", "Hebrew"}, WritingSystem::kHebrew, {}},
    {{"WINDOWS-1256", "Arabic"}, WritingSystem::kArabic, {}},
    {{"WINDOWS-1253", "Greek"}, WritingSystem::kGreek, {}},
    {{"WINDOWS-1251", "Cyrillic"}, WritingSystem::kCyrillic, {}},
    {{"WINDOWS-1250", "Central European"}, WritingSystem::kLatin, kCentralEuropean},
    {{"ISO-8859-2", "Central European"}, WritingSystem::kLatin, kCentralEuropean, true},
    {{"WINDOWS-1254", "Turkish"}, WritingSystem::kLatin, kTurkishServed},
    {{"WINDOWS-1257", "Baltic"}, WritingSystem::kLatin, kBaltic},
    {{"WINDOWS-1258", "Vietnamese"}, WritingSystem::kLatin, kVietnameseServed},
    {{"WINDOWS-874", "Thai"}, WritingSystem::kThai, {}},
}};

// The letters of the other scripts that their code pages hold beyond
// ASCII, the most common first (from the letter counts of ordinary text:
// Russian, then Ukrainian and Bulgarian; Modern Greek; Hebrew; Arabic, then
// Persian and Urdu; Thai).
const char* CommonLetters(WritingSystem script) {
  switch (script) {
    case WritingSystem::kCyrillic: return "оеаинтсрвлкмдпуяызьбгчйхжшюцщэфъёіїєґў";
    case WritingSystem::kGreek: return "αοιετσνηυρπκμλωγδςθχφβξζψάέήίόύώϊϋ";
    case WritingSystem::kHebrew: return "יוהלאמרתבנשעדכחקפםןסטגזצךףץ";
    case WritingSystem::kArabic: return "اليمونهرتبعةفقدأسكحجإىشصخطذضزثءغئظؤآپچژگکںھہےٹڈڑـ";
    case WritingSystem::kThai: return "านรอกเ่มงวดย้ตทิัลีสบคะไขหใพุปจชแืู็ถผซศโภธำฟณษฉึ์ฝญฮฐฆฎฏฑฒฬฤๆฯ๊๋ฌฃฅฦฺํ";
    case WritingSystem::kLatin:
    case WritingSystem::kNone: break;
  }
  return "";
}

// What the likelihoods are made of, as natural logarithms: a letter that
// is rare in its script, a mark (a Hebrew point, an Arabic vowel sign), a
// symbol, a directional mark in a page of a right-to-left script, a
// spelling that happens but seldom, and each letter of a word that no
// writer of the script would write.
const double kHintRareLetter = std::log(1e-3);
const double kHintMark = std::log(0.05);
const double kHintSymbol = std::log(0.02);
const double kHintDirectionalMark = std::log(0.05);
const double kHintSeldom = std::log(0.05);
const double kHintGarbled = std::log(1e-4);
// The share of a text's words written in another language of its page
// than the text's own.
const double kHintOtherLanguage = 0.05;
// The digit of a letter's place (LetterShare::places) from which it
// costs the word, and of a letter of ASCII (LatinLanguage::ascii).
constexpr int kPlaceSeldom = 2;
constexpr int kAsciiSeldom = 3;
// A Turkish word whose vowels are front and back ones.
const double kHintDisharmony = std::log(0.25);
// A word of letters that no language of its page writes, beside the rarity
// of each letter.
const double kHintForeignWord = std::log(0.05);

using LetterLikelihood = std::map<char32_t, double>;

// The likelihood of each common letter of a script: as common as its rank
// says (the one at rank r as 1 / (r + 2), the whole list summing to one).
LetterLikelihood RankedLikelihoods(WritingSystem script) {
  LetterLikelihood made;
  std::vector<char32_t> letters;
  const std::string_view text = CommonLetters(script);
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeLetter(text, at, &code);
    letters.push_back(code);
    at += length != 0 ? length : 1;
  }
  double sum = 0;
  for (size_t rank = 0; rank < letters.size(); ++rank) sum += 1.0 / static_cast<double>(rank + 2);
  for (size_t rank = 0; rank < letters.size(); ++rank)
    made[letters[rank]] = std::log(1.0 / static_cast<double>(rank + 2) / sum);
  return made;
}

// The likelihood of each letter of a script of its own pages (Hebrew,
// Arabic, Greek, Cyrillic, Thai).
const LetterLikelihood& ScriptLetterLikelihoods(WritingSystem script) {
  static const auto tables = [] {
    std::array<LetterLikelihood, static_cast<size_t>(WritingSystem::kThai) + 1> made;
    for (const WritingSystem of : {WritingSystem::kGreek, WritingSystem::kCyrillic, WritingSystem::kHebrew,
                                   WritingSystem::kArabic, WritingSystem::kThai})
      made[static_cast<size_t>(of)] = RankedLikelihoods(of);
    return made;
  }();
  return tables[static_cast<size_t>(script)];
}

// The likelihood of each letter of a Latin language among its letters
// beyond ASCII.
const LetterLikelihood& LanguageLetterLikelihoods(Language language) {
  static const auto tables = [] {
    std::array<LetterLikelihood, kLanguages> made;
    for (size_t l = 0; l < kLanguages; ++l) {
      double sum = 0;
      for (const LetterShare& share : kLatinLanguages[l].letters) sum += share.per_mille;
      for (const LetterShare& share : kLatinLanguages[l].letters)
        made[l][share.letter] = std::log(static_cast<double>(share.per_mille) / sum);
    }
    return made;
  }();
  return tables[language];
}

// Where each letter of a Latin language beyond ASCII stands in its words
// (LetterShare::places), where counted.
using LetterPlaces = std::map<char32_t, const char*>;

const LetterPlaces& LanguageLetterPlaces(Language language) {
  static const auto tables = [] {
    std::array<LetterPlaces, kLanguages> made;
    for (size_t l = 0; l < kLanguages; ++l)
      for (const LetterShare& share : kLatinLanguages[l].letters)
        if (share.places != nullptr) made[l][share.letter] = share.places;
    return made;
  }();
  return tables[language];
}

// The languages whose Latin words a page holds: its own, or for a page of
// another script (the French letters of the Arabic page) the Western
// European page's.
std::span<const Served> LatinLanguagesOf(size_t page) {
  if (kHintPages[page].script != WritingSystem::kLatin) return kHintPages[0].languages;
  return kHintPages[page].languages;
}

// Each page's letters for the bytes 80 to FF, 0 where it has none, as the
// C library's iconv reads them: the iconv a user then runs.
using CodePageHighHalf = std::array<char32_t, 128>;

CodePageHighHalf ReadHighHalf(const char* page) {
  CodePageHighHalf letters{};
  const auto read = ReadEachByte(page);
  if (!read) return letters;
  for (size_t byte = 0x80; byte <= 0xFF; ++byte) {
    const ByteReading& reading = (*read)[byte];
    // The ISO pages' bytes 80 to 9F are controls, which no text holds.
    if (reading.kind == ByteReading::Kind::kCharacter && (reading.character < 0x80 || reading.character > 0x9F))
      letters[byte - 0x80] = reading.character;
  }
  return letters;
}

const CodePageHighHalf& HighHalfOf(size_t page) {
  static const auto halves = [] {
    std::array<CodePageHighHalf, kHintPages.size()> read;
    for (size_t i = 0; i < kHintPages.size(); ++i) read[i] = ReadHighHalf(kHintPages[i].reading.name);
    return read;
  }();
  return halves[page];
}

struct ReadLetter {
  char32_t code = 0;
  WritingSystem script = WritingSystem::kNone;  // kNone: no letter (a digit, a symbol, a space)
  bool mark = false;              // combines with the letter before it
  bool ascii = false;
  bool upper = false;
  char32_t lower = 0;  // the letter in lower case, where its script has case
  // No letter, and nothing that ends a word either: a symbol beyond ASCII
  // ("²", "¯", "±"), which a word may touch only where it holds no letter
  // beyond ASCII, and only as units and marks are written ("m²", "°C").
  bool symbol = false;
  // A spacing accent ("ˇ", "´", "¸"): written alone, never beside a letter,
  // which takes the accent itself.
  bool spacing_accent = false;
};

bool IsPunctuation(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION: return true;
    default: return false;
  }
}

// What ends a word: anything of ASCII but its letters, and beyond ASCII a
// space, a punctuation mark (« », „ “, —, the Hebrew geresh, the Arabic
// comma) or an invisible control (a directional mark). The pilcrow and the
// section sign, punctuation to Unicode, stand before a number or alone,
// never between letters: they are symbols ("gę¶l±": Polish of ISO-8859-2 read
// in Windows-1250).
bool EndsWord(char32_t c) {
  if (c < 0x80) return true;
  if (c == U'¶' || c == U'§') return false;
  if (IsPunctuation(c)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR: return true;
    default: return false;
  }
}

// The symbols written against a word of ASCII letters: a unit's before it
// ("°C", "µm") or after it ("m²"), an ordinal's ("Nº") and a mark's
// ("Name®", "Name™") after it.
bool WrittenBeforeWords(char32_t c) { return c == U'°' || c == U'µ'; }
bool WrittenAfterWords(char32_t c) {
  return std::u32string_view(U"¹²³ºª®™°").find(c) != std::u32string_view::npos;
}

// The punctuation written between two letters of a word: apostrophes
// ("l’eau"), the Catalan middle dot ("col·lega"), hyphens and dashes
// ("Kraków–Łódź"), the Hebrew geresh, gershayim and maqaf ("צ׳כיה"). Any
// other ("Bra؛ov": Braşov read in the Arabic page) is no writer's.
bool WrittenInsideWords(char32_t c) {
  return std::u32string_view(U"’‘·‐‑–—׳״־").find(c) != std::u32string_view::npos;
}

// Whether an invisible control stands where a writer puts it, between a
// letter or a symbol of `before` (kNone for neither) and one of `after`:
// the joiners (ZWNJ, ZWJ, which Persian writes inside words) beside Arabic
// letters alone, a directional mark anywhere but inside a word ("Bir‍ai" and
// "¥‍uolynas": Biržai and Ąžuolynas of Windows-1250 read in the Arabic page,
// its ž the joiner). Anything else is no control.
bool StandsWhereWritten(char32_t c, WritingSystem before, WritingSystem after) {
  if (u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR) return true;
  if (c == 0x200C || c == 0x200D)
    return (before == WritingSystem::kNone || before == WritingSystem::kArabic) &&
           (after == WritingSystem::kNone || after == WritingSystem::kArabic);
  return before == WritingSystem::kNone || after == WritingSystem::kNone;
}

// The Thai consonants (ก to ฮ), the vowels written before one (เ แ โ ใ
// ไ), and the vowels and tone marks written above or below a letter.
bool IsThaiConsonant(char32_t c) { return c >= 0xE01 && c <= 0xE2E; }
bool IsThaiLeadingVowel(char32_t c) { return c >= 0xE40 && c <= 0xE44; }
bool IsThaiMark(char32_t c) { return c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) || (c >= 0xE47 && c <= 0xE4E); }

ReadLetter ClassifyRead(char32_t c) {
  ReadLetter l;
  l.code = c;
  if (c < 0x80) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      l.script = WritingSystem::kLatin;
      l.ascii = true;
    }
  } else if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) {
    l.script = WritingSystem::kLatin;
  } else if (c >= 0x386 && c <= 0x3CE && c != 0x387) {
    l.script = WritingSystem::kGreek;
  } else if (c >= 0x400 && c <= 0x4FF) {
    l.script = WritingSystem::kCyrillic;
  } else if (c >= 0x5B0 && c <= 0x5C7 && c != 0x5BE && c != 0x5C0 && c != 0x5C3 && c != 0x5C6) {
    l.script = WritingSystem::kHebrew;
    l.mark = true;
  } else if (c >= 0x5D0 && c <= 0x5F2) {
    l.script = WritingSystem::kHebrew;
  } else if ((c >= 0x64B && c <= 0x652) || c == 0x670) {
    l.script = WritingSystem::kArabic;
    l.mark = true;
  } else if ((c >= 0x621 && c <= 0x64A) || (c >= 0x671 && c <= 0x6D3)) {
    l.script = WritingSystem::kArabic;
  } else if (c >= 0x300 && c <= 0x36F) {
    // The Vietnamese page's tone marks.
    l.script = WritingSystem::kLatin;
    l.mark = true;
  } else if ((c >= 0xE01 && c <= 0xE3A) || (c >= 0xE40 && c <= 0xE4E)) {
    l.script = WritingSystem::kThai;
    l.mark = IsThaiMark(c);
  }
  // Hebrew, Arabic and Thai have no case: their letters map to themselves.
  l.lower = l.script == WritingSystem::kNone ? c : LowerLetter(c);
  l.upper = l.lower != c;
  l.symbol = l.script == WritingSystem::kNone && !EndsWord(c);
  l.spacing_accent =
      l.symbol && (u_charType(static_cast<UChar32>(c)) == U_MODIFIER_SYMBOL || (c >= 0x2B0 && c <= 0x2FF));
  return l;
}

bool IsHintVowel(WritingSystem script, char32_t lower) {
  const std::u32string_view vowels = script == WritingSystem::kGreek ? U"αεηιουωϊϋάέήίόύώΐΰ" : U"аеёиоуыэюяіїє";
  return vowels.find(lower) != std::u32string_view::npos;
}

// The Vietnamese tone marks, as the Vietnamese page writes them after
// their letter: grave, acute, tilde, hook above, dot below.
bool IsVietnameseTone(char32_t c) { return c == 0x300 || c == 0x301 || c == 0x303 || c == 0x309 || c == 0x323; }

// Whether a Latin word is one syllable as Vietnamese spells one: an
// initial consonant or none, the vowels of a syllable (one to three, of
// the groups Vietnamese writes) with one tone mark at most, and a final
// consonant or none ("Nguyễn": ng, uyê with a tilde, n). The page holds a
// few letters with their tone (à, á, é, ...), which count as the vowel and
// its mark.
bool IsVietnameseSyllable(const std::vector<ReadLetter>& word) {
  constexpr std::u32string_view kToned = U"àáèéìíòóùúýãõ", kUntoned = U"aaeeiioouuyao";
  std::u32string bases;
  int tones = 0;
  for (const ReadLetter& l : word) {
    if (l.mark) {
      if (!IsVietnameseTone(l.code)) return false;
      ++tones;
      continue;
    }
    char32_t base = l.lower;
    if (const size_t toned = kToned.find(base); toned != std::u32string_view::npos) {
      base = kUntoned[toned];
      ++tones;
    }
    if (base >= 0x80 && std::u32string_view(U"ăâđêôơư").find(base) == std::u32string_view::npos) return false;
    bases.push_back(base);
  }
  if (tones > 1) return false;
  constexpr std::u32string_view kInitials[] = {U"ngh", U"ng", U"nh", U"ch", U"gh", U"gi", U"kh", U"ph", U"qu", U"th",
                                               U"tr",  U"b",  U"c",  U"d",  U"đ",  U"g",  U"h",  U"k",  U"l",  U"m",
                                               U"n",   U"p",  U"r",  U"s",  U"t",  U"v",  U"x",  U""};
  constexpr std::u32string_view kFinals[] = {U"", U"c", U"ch", U"m", U"n", U"ng", U"nh", U"p", U"t"};
  constexpr std::u32string_view kNuclei[] = {
      U"a",   U"ă",   U"â",   U"e",   U"ê",   U"i",   U"o",   U"ô",   U"ơ",   U"u",   U"ư",   U"y",   U"ai",
      U"ao",  U"au",  U"ay",  U"âu",  U"ây",  U"eo",  U"êu",  U"ia",  U"iê",  U"iu",  U"oa",  U"oă",  U"oe",
      U"oi",  U"ôi",  U"ơi",  U"oo",  U"ua",  U"uâ",  U"uê",  U"ui",  U"uô",  U"uơ",  U"uy",  U"ưa",  U"ưi",
      U"ươ",  U"ưu",  U"yê",  U"iêu", U"oai", U"oao", U"oay", U"oeo", U"uây", U"uôi", U"uya", U"uyê", U"uyu",
      U"ươi", U"ươu", U"yêu"};
  const std::u32string_view all = bases;
  for (const std::u32string_view initial : kInitials) {
    if (all.substr(0, initial.size()) != initial) continue;
    for (const std::u32string_view final : kFinals) {
      if (initial.size() + final.size() >= all.size() || all.substr(all.size() - final.size()) != final) continue;
      const std::u32string_view vowels = all.substr(initial.size(), all.size() - initial.size() - final.size());
      if (std::find(std::begin(kNuclei), std::end(kNuclei), vowels) != std::end(kNuclei)) return true;
    }
  }
  return false;
}

// A Latin letter as a language's letters list it: in lower case, İ (whose
// lower case is ASCII) as itself.
char32_t LatinKey(const ReadLetter& l) { return l.lower >= 0x80 ? l.lower : l.code; }

// Turkish words hold front vowels (e, i, ö, ü) or back ones (a, ı, o, u),
// seldom both but in borrowed words and a few suffixes ("İstanbul",
// "Üsküdar"): "Ruşomberok" is Ružomberok of the Baltic page read in the
// Turkish one.
bool MixesFrontAndBackVowels(const std::vector<ReadLetter>& word) {
  bool front = false, back = false;
  for (const ReadLetter& l : word) {
    front = front || std::u32string_view(U"eiöü").find(l.lower) != std::u32string_view::npos;
    back = back || std::u32string_view(U"aıou").find(l.lower) != std::u32string_view::npos;
  }
  return front && back;
}

// Vowels, as the places of letters count them: a letter beside one of these
// stands beside a vowel, beside any other beside a consonant.
bool IsPlaceVowel(char32_t lower) {
  return std::u32string_view(U"aeiouàáâãäåæèéêëìíîïòóôõöøùúûüýÿāăąēėęěīįıōőœūůűų").find(lower) !=
         std::u32string_view::npos;
}

// Where the letter at `i` stands in a word, as the index of its digit in
// LetterShare::places: its neighbours, each none (the word's start or end),
// a vowel or a consonant.
size_t PlaceInWord(const std::vector<ReadLetter>& word, size_t i) {
  const auto kind = [&](size_t at) -> size_t { return IsPlaceVowel(word[at].lower) ? 1 : 2; };
  return (i == 0 ? 0 : kind(i - 1)) * 3 + (i + 1 == word.size() ? 0 : kind(i + 1));
}

// What a place costs a letter, as a logarithm, by its digit: nothing where
// it stands a quarter as often as where it stands most or more, as letters
// of near kin do; a letter alone, a label ("Ä1"), stands nowhere.
double PlaceRarity(char digit) {
  const int d = digit - '0';
  return d >= kPlaceSeldom ? -d * std::log(2.0) : 0;
}

// What an ASCII letter costs a word of a language, as a logarithm: nothing
// but for letters its words hold eight times fewer than the languages' on
// average, or fewer still (the z of Estonian in "Kõszeg"); a place's name
// borrows the odd one, so each costs what its rarity says and no more.
double AsciiLetterRarity(const char* rarities, char32_t lower) {
  if (lower < U'a' || lower > U'z') return 0;
  const int digit = rarities[lower - U'a'] - '0';
  return digit >= kAsciiSeldom ? -digit * std::log(2.0) : 0;
}

// The likelihood of a Latin word's letters beyond ASCII in `language`, as
// a logarithm, or nothing where the language does not write them: each
// letter by its share and by where it stands, and the letters of ASCII the
// language seldom writes.
std::optional<double> InLanguage(const std::vector<ReadLetter>& word, Language language) {
  const LatinLanguage& of = kLatinLanguages[language];
  if (of.syllables && !IsVietnameseSyllable(word)) return std::nullopt;
  const LetterLikelihood& likelihoods = LanguageLetterLikelihoods(language);
  const LetterPlaces& places = LanguageLetterPlaces(language);
  double total = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const ReadLetter& l = word[i];
    if (l.ascii) {
      if (of.ascii != nullptr) total += AsciiLetterRarity(of.ascii, l.lower);
      continue;
    }
    const auto found = likelihoods.find(LatinKey(l));
    if (found != likelihoods.end()) {
      total += found->second;
      if (const auto placed = places.find(found->first); placed != places.end() && word.size() > 1)
        total += PlaceRarity(placed->second[PlaceInWord(word, i)]);
    } else if (of.syllables) {
      total += l.mark ? kHintMark : kHintRareLetter;
    } else {
      return std::nullopt;
    }
  }
  if (language == kTurkishLanguage && MixesFrontAndBackVowels(word)) total += kHintDisharmony;
  return total;
}

// Whether some language writes every letter of a Latin word.
bool OfOneLatinLanguage(const std::vector<ReadLetter>& word) {
  for (size_t l = 0; l < kLanguages; ++l)
    if (InLanguage(word, static_cast<Language>(l))) return true;
  return false;
}

// What a word's spelling costs in its script (0 for an ordinary one,
// kHintSeldom for each thing seldom written), or nothing when no writer of
// the script would spell it so.
std::optional<double> SpellingCost(const std::vector<ReadLetter>& word) {
  if (word.front().mark) return std::nullopt;
  const WritingSystem script = word.front().script;
  std::vector<const ReadLetter*> letters;
  for (const ReadLetter& l : word) {
    if (l.script != script) return std::nullopt;  // one script to a word
    if (!l.mark) letters.push_back(&l);
  }
  double cost = 0;
  const ReadLetter& last = *letters.back();
  const auto lower = [&](size_t i) { return letters[i]->lower; };
  const size_t n = letters.size();
  if (script == WritingSystem::kLatin || script == WritingSystem::kGreek || script == WritingSystem::kCyrillic) {
    // Upper case at the word's start, or throughout.
    const bool all_upper = std::all_of(letters.begin(), letters.end(), [](const ReadLetter* l) { return l->upper; });
    if (!all_upper && std::any_of(letters.begin() + 1, letters.end(), [](const ReadLetter* l) { return l->upper; }))
      return std::nullopt;
  }
  switch (script) {
    case WritingSystem::kLatin: {
      // A word with a tone mark after a letter, or with ơ or ư, is
      // Vietnamese, one syllable; one with đ, ă, â, ê or ô may be.
      if (std::any_of(word.begin(), word.end(), [](const ReadLetter& l) {
            return l.mark || l.lower == U'ơ' || l.lower == U'ư';
          })) {
        if (!IsVietnameseSyllable(word)) return std::nullopt;
        break;
      }
      // Other words hold their accented letters among plain ones
      // ("Größe", "élève"); two accented letters or more and nothing
      // else are seldom ("üç"), more often another script read as this
      // page.
      size_t accented = 0, plain = 0;
      for (const ReadLetter* l : letters) (l->ascii ? plain : accented) += 1;
      if (accented >= 2 && plain == 0) cost += kHintSeldom;
      if (!OfOneLatinLanguage(word)) return std::nullopt;
      break;
    }
    case WritingSystem::kThai:
      // A Thai word begins with a consonant or a vowel written before
      // one (เ แ โ ใ ไ), never with the vowel after one ("าม": the
      // Cyrillic code ТБ read in the Thai page).
      if (!IsThaiConsonant(word.front().code) && !IsThaiLeadingVowel(word.front().code)) return std::nullopt;
      break;
    case WritingSystem::kHebrew: {
      const std::u32string_view finals = U"ךםןףץ", non_finals = U"כמנפצ";
      for (size_t i = 0; i + 1 < n; ++i)
        if (finals.find(lower(i)) != std::u32string_view::npos) return std::nullopt;
      if (n > 1 && non_finals.find(last.lower) != std::u32string_view::npos) cost += kHintSeldom;
      // One vowel point to a letter (beside a dagesh or a shin's dot).
      int vowels = 0;
      for (const ReadLetter& l : word) {
        if (!l.mark) vowels = 0;
        else if ((l.lower >= 0x5B0 && l.lower <= 0x5BB) || l.lower == 0x5C7) ++vowels;
        if (vowels > 1) return std::nullopt;
      }
      break;
    }
    case WritingSystem::kArabic:
      // Alef maksura nearly always ends a word.
      for (size_t i = 0; i + 1 < n; ++i)
        if (lower(i) == U'ى') cost += kHintSeldom;
      break;
    case WritingSystem::kGreek: {
      size_t accents = 0, vowels = 0;
      for (size_t i = 0; i < n; ++i) {
        if (lower(i) == U'ς' && i + 1 < n) return std::nullopt;
        if (std::u32string_view(U"άέήίόύώΐΰ").find(lower(i)) != std::u32string_view::npos) ++accents;
        if (IsHintVowel(script, lower(i))) ++vowels;
      }
      // A word of more than one syllable carries one accent, but in
      // capitals.
      if (accents > 1) return std::nullopt;
      if (accents == 0 && vowels >= 3 && !last.upper) return std::nullopt;
      if (n > 1 && !last.upper && !IsHintVowel(script, last.lower) && std::u32string_view(U"ςνρ").find(last.lower) ==
                                                                         std::u32string_view::npos)
        cost += kHintSeldom;
      break;
    }
    case WritingSystem::kCyrillic:
      // No word ends with a hard sign; the signs follow consonants, й
      // follows a vowel.
      if (n > 1 && last.lower == U'ъ') return std::nullopt;
      for (size_t i = 1; i < n; ++i) {
        if ((lower(i) == U'ь' || lower(i) == U'ъ') && IsHintVowel(script, lower(i - 1))) cost += kHintSeldom;
        if (lower(i) == U'й' && !IsHintVowel(script, lower(i - 1))) cost += kHintSeldom;
      }
      break;
    case WritingSystem::kNone: break;
  }
  if (script == WritingSystem::kGreek || script == WritingSystem::kCyrillic) {
    const size_t most = script == WritingSystem::kGreek ? 3 : 4;
    for (size_t i = 0, run = 0; i < n; ++i) {
      run = IsHintVowel(script, lower(i)) ? 0 : run + 1;
      if (run > most) return std::nullopt;
    }
  }
  return cost;
}

// How likely the Latin words of a reading are, as a logarithm: as a text
// of one of the page's languages, in which a word of another of its
// languages comes now and then (the name of a place abroad); the text's
// likelihood in each language, summed weighted by how much each is written.
class LatinWordsLikelihood {
 public:
  explicit LatinWordsLikelihood(size_t page) : served_(LatinLanguagesOf(page)), as_language_(served_.size(), 0) {
    for (const Served& s : served_) all_ += s.per_cent;
  }

  // Adds a word whose spelling costs `spelling`; false where no language of
  // the page writes its letters, which adds nothing.
  bool Add(const std::vector<ReadLetter>& word, double spelling) {
    in_language_.clear();
    double mixed = 0;
    for (const Served& s : served_) {
      const std::optional<double> in = InLanguage(word, s.language);
      in_language_.push_back(in ? std::exp(*in) : 0);
      mixed += s.per_cent / all_ * in_language_.back();
    }
    if (mixed == 0) return false;
    for (size_t l = 0; l < served_.size(); ++l)
      as_language_[l] +=
          spelling + std::log((1 - kHintOtherLanguage) * in_language_[l] + kHintOtherLanguage * mixed);
    words_ = true;
    return true;
  }

  // The words' likelihood (taken around the likeliest language's, so that
  // none rounds to nothing).
  double Likelihood() const {
    if (!words_) return 0;
    const double likeliest = *std::max_element(as_language_.begin(), as_language_.end());
    double sum = 0;
    for (size_t l = 0; l < served_.size(); ++l)
      sum += served_[l].per_cent / all_ * std::exp(as_language_[l] - likeliest);
    return likeliest + std::log(sum);
  }

 private:
  std::span<const Served> served_;
  double all_ = 0;
  std::vector<double> as_language_;  // the text's likelihood in each language, as a logarithm
  std::vector<double> in_language_;  // the word's in each language
  bool words_ = false;
};

// How `bytes` read in a page: how likely, as a logarithm, and whether some
// word of it holds a symbol or a punctuation mark among its letters where
// no writer puts one: letters turned into symbols.
struct PageReading {
  double likelihood = 0;
  bool symbol_inside_word = false;
};

// The likelihood of `bytes` read in page `page`, as a logarithm: each word
// that holds a letter beyond ASCII by its spelling and its letters, each
// symbol or punctuation mark beyond ASCII as one. A word is what lies
// between spaces, punctuation and the rest of ASCII that is no letter; one
// whose letters beyond ASCII sit beside a symbol ("²πο³νό", "¯זאך": a
// Ukrainian word read in the Greek and the Hebrew page) is a garble, as no
// writer of any script puts a symbol inside a word; so is one with a
// symbol between two letters of ASCII ("Timiºoara") or a spacing accent
// beside any letter ("ˇilina": Žilina read in the Baltic page), or a
// punctuation mark between two letters that no writer puts there
// ("Bra؛ov"). A symbol that ends or begins a word of ASCII letters as units
// and marks are written ("m²", "°C") is one symbol. The Latin words are
// judged together, as a text of one of the page's languages
// (LatinWordsLikelihood).
PageReading ReadingLikelihood(std::string_view bytes, size_t page) {
  const CodePageHighHalf& high = HighHalfOf(page);
  PageReading reading;
  double& total = reading.likelihood;
  LatinWordsLikelihood latin_words(page);
  std::vector<ReadLetter> word;
  bool beyond_ascii = false;
  const auto end_word = [&] {
    if (!word.empty() && beyond_ascii) {
      const bool symbols = std::any_of(word.begin(), word.end(), [](const ReadLetter& l) { return l.symbol; });
      const bool letters_beyond_ascii = std::any_of(word.begin(), word.end(), [](const ReadLetter& l) {
        return l.script != WritingSystem::kNone && !l.ascii;
      });
      // A symbol between two letters ("Timiºoara": Timişoara read in the
      // Western European page).
      bool symbol_inside = false;
      for (size_t i = 0, letters_before = 0; i < word.size(); ++i) {
        if (word[i].script != WritingSystem::kNone) {
          ++letters_before;
        } else if (letters_before > 0 &&
                   std::any_of(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(),
                               [](const ReadLetter& l) { return l.script != WritingSystem::kNone; })) {
          symbol_inside = true;
        }
      }
      const bool accent_beside_letter =
          std::any_of(word.begin(), word.end(), [](const ReadLetter& l) { return l.spacing_accent; }) &&
          std::any_of(word.begin(), word.end(), [](const ReadLetter& l) { return l.script != WritingSystem::kNone; });
      // Symbols against a word of ASCII letters as units and marks are
      // written ("m²", "°C"), and nowhere else: "¦rem" is Śrem of
      // ISO-8859-2 read in Windows-1250.
      bool symbols_written_so = !letters_beyond_ascii && !accent_beside_letter && !symbol_inside;
      bool letters = false;
      for (const ReadLetter& l : word) {
        letters = letters || l.script != WritingSystem::kNone;
        if (l.symbol)
          symbols_written_so = symbols_written_so && (letters ? WrittenAfterWords(l.code) : WrittenBeforeWords(l.code));
      }
      // Letters of two scripts in one word ("Ўѕuolynas": Ąžuolynas of
      // ISO-8859-2 read in the Cyrillic page) are no writer's either.
      const auto first_letter = std::find_if(word.begin(), word.end(), [](const ReadLetter& l) {
        return l.script != WritingSystem::kNone;
      });
      const bool two_scripts =
          first_letter != word.end() && std::any_of(first_letter, word.end(), [&](const ReadLetter& l) {
            return l.script != WritingSystem::kNone && l.script != first_letter->script;
          });
      reading.symbol_inside_word =
          reading.symbol_inside_word || (symbols && letters && !symbols_written_so) || two_scripts;
      std::optional<double> cost;
      if (!symbols) cost = SpellingCost(word);
      if (cost && word.front().script == WritingSystem::kLatin) {
        if (!latin_words.Add(word, *cost)) {
          // Written by a language the page does not serve.
          total += *cost + kHintForeignWord;
          for (const ReadLetter& l : word) total += l.ascii ? 0 : kHintRareLetter;
        }
      } else if (cost) {
        total += *cost;
        const LetterLikelihood& likelihoods = ScriptLetterLikelihoods(word.front().script);
        for (const ReadLetter& l : word) {
          const auto found = likelihoods.find(l.lower);
          total += found != likelihoods.end() ? found->second : l.mark ? kHintMark : kHintRareLetter;
        }
      } else if (symbols && symbols_written_so) {
        for (const ReadLetter& l : word) total += l.symbol ? kHintSymbol : 0;
      } else {
        for (const ReadLetter& l : word) total += l.ascii ? 0 : kHintGarbled;
      }
    }
    word.clear();
    beyond_ascii = false;
  };
  const auto read_at = [&](size_t at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    return ClassifyRead(b < 0x80 ? b : high[b - 0x80]);
  };
  const bool right_to_left =
      kHintPages[page].script == WritingSystem::kHebrew || kHintPages[page].script == WritingSystem::kArabic;
  WritingSystem last_script = WritingSystem::kNone;  // of the letter just before, if it is one
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    const ReadLetter letter = read_at(at);
    const WritingSystem before = last_script;
    last_script = letter.script;
    if (letter.script != WritingSystem::kNone || letter.symbol) {
      word.push_back(letter);
      beyond_ascii = beyond_ascii || b >= 0x80;
      continue;
    }
    end_word();
    if (b < 0x80) continue;
    const WritingSystem after = at + 1 < bytes.size() ? read_at(at + 1).script : WritingSystem::kNone;
    if ((before != WritingSystem::kNone && after != WritingSystem::kNone && IsPunctuation(letter.code) &&
         !WrittenInsideWords(letter.code)) ||
        !StandsWhereWritten(letter.code, before, after)) {
      reading.symbol_inside_word = true;
      total += kHintGarbled;
      continue;
    }
    total += right_to_left && (letter.code == 0x200E || letter.code == 0x200F) ? kHintDirectionalMark : kHintSymbol;
  }
  end_word();
  total += latin_words.Likelihood();
  if (kHintPages[page].seldom) total += kHintSeldom;
  return reading;
}

bool ReadsEveryByte(std::string_view bytes, size_t page) {
  const CodePageHighHalf& high = HighHalfOf(page);
  return std::all_of(bytes.begin(), bytes.end(), [&](char byte) {
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 || high[b - 0x80] != 0;
  });
}

// The pages that read every byte, in the order they are named: those whose
// reading puts no symbol among a word's letters first, the likelier first
// among them. Each with whether it reads words alone.
struct RankedPage {
  CodePageReading reading;
  bool words;
};

std::vector<RankedPage> RankedPages(std::string_view bytes) {
  std::array<bool, 128> held{};
  for (const char byte : bytes)
    if (static_cast<unsigned char>(byte) >= 0x80) held[static_cast<unsigned char>(byte) - 0x80] = true;
  const auto alike = [&](size_t a, size_t b) {
    for (size_t i = 0; i < held.size(); ++i)
      if (held[i] && HighHalfOf(a)[i] != HighHalfOf(b)[i]) return false;
    return true;
  };
  // Pages that read the bytes alike give one text: they are named once, by
  // the first of them, as likely as the likeliest.
  struct Reading {
    double score;
    bool symbol_inside_word;
    size_t page;
  };
  std::vector<Reading> readings;
  for (size_t page = 0; page < kHintPages.size(); ++page) {
    if (!ReadsEveryByte(bytes, page)) continue;
    const PageReading read = ReadingLikelihood(bytes, page);
    const double score = -read.likelihood;
    const auto same =
        std::find_if(readings.begin(), readings.end(), [&](const Reading& r) { return alike(r.page, page); });
    if (same == readings.end()) {
      readings.push_back({score, read.symbol_inside_word, page});
    } else {
      same->score = std::min(same->score, score);
    }
  }
  // A page that turns letters inside a word into symbols ("gę¶l±": Polish
  // of ISO-8859-2 read in Windows-1250) is never named first: no writer
  // puts a symbol there.
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) {
    if (a.symbol_inside_word != b.symbol_inside_word) return b.symbol_inside_word;
    return a.score < b.score;
  });
  std::vector<RankedPage> pages;
  for (const Reading& r : readings) pages.push_back({kHintPages[r.page].reading, !r.symbol_inside_word});
  return pages;
}

}  // namespace

std::vector<CodePageReading> CodePagesThatRead(std::string_view bytes) {
  std::vector<CodePageReading> pages;
  for (const RankedPage& page : RankedPages(bytes)) pages.push_back(page.reading);
  return pages;
}

std::string CodePageConversion(std::string_view bytes, const char** named_first) {
  std::vector<RankedPage> pages = RankedPages(bytes);
  if (named_first != nullptr) *named_first = !pages.empty() && pages[0].words ? pages[0].reading.name : nullptr;
  const char* const known = "WINDOWS-874, WINDOWS-1250 to WINDOWS-1258, ISO-8859-2";
  const char* const convert_named = "'iconv -f CODEPAGE -t UTF-8' converts it, naming the code page it was written in";
  if (pages.empty())
    return std::string("no code page it knows (") + known + ") has a letter for each of its bytes; " + convert_named;
  if (!pages[0].words)
    return std::string("no code page it knows (") + known + ") reads its bytes as words: each would put a symbol "
           "inside a word; " + convert_named;
  if (pages.size() > kPagesNamed) pages.resize(kPagesNamed);
  const auto convert = [](const CodePageReading& page) {
    return std::string("'iconv -f ") + page.name + " -t UTF-8'";
  };
  std::string hint = std::string("its bytes read best as ") + pages[0].reading.language + ", " + pages[0].reading.name +
                     ": " + convert(pages[0].reading) + " converts it";
  for (size_t i = 1; i < pages.size(); ++i) {
    hint += i == 1 ? "; they would also read as " : i + 1 == pages.size() ? " or " : ", ";
    hint += std::string(pages[i].reading.name) + " (" + pages[i].reading.language + ")";
  }
  return hint + "; text in another code page names that after -f";
}

}  // namespace kv::text
