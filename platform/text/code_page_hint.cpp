#include "platform/text/code_page_hint.h"

#include <iconv.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <span>

#include "platform/text/letter_case.h"
#include "platform/text/utf8_letters.h"

namespace kv::text {

namespace {

enum class WritingSystem { kNone, kLatin, kGreek, kCyrillic, kHebrew, kArabic, kThai };

// The pages a hint names at most: the likeliest readings, where a longer
// list would bury the one a reader wants.
constexpr size_t kPagesNamed = 3;

// A Latin letter beyond ASCII and its share, per thousand, of such letters
// in the texts of a page's languages: each language's letter counts
// weighted by how much it is written.
struct LetterShare {
  char32_t letter;
  int per_mille;
};

// French, Spanish, Portuguese, German, Italian, Dutch, Catalan, Albanian,
// the Nordic languages.
constexpr LetterShare kWesternEuropean[] = {
    {U'é', 157}, {U'ó', 99}, {U'í', 77}, {U'ü', 61}, {U'ä', 56}, {U'à', 55}, {U'á', 54}, {U'ã', 52}, {U'ô', 47},
    {U'ç', 44},  {U'ê', 43}, {U'â', 42}, {U'ö', 36}, {U'ú', 31}, {U'ñ', 28}, {U'ë', 25}, {U'è', 24}, {U'ß', 19},
    {U'å', 16},  {U'ù', 9},  {U'ø', 6},  {U'æ', 6},  {U'û', 3},  {U'õ', 3},  {U'î', 2},  {U'ò', 2},  {U'ï', 1},
    {U'ì', 1},   {U'œ', 1},  {U'ð', 1},  {U'þ', 1},  {U'ý', 1},  {U'ÿ', 1}};
// Polish, Czech, Hungarian, Romanian, Croatian, Slovak, Slovenian.
constexpr LetterShare kCentralEuropean[] = {
    {U'ă', 108}, {U'ł', 93}, {U'á', 86}, {U'é', 83}, {U'ó', 61}, {U'ę', 57}, {U'ą', 51}, {U'í', 46}, {U'ż', 43},
    {U'ş', 41},  {U'ś', 34}, {U'ć', 27}, {U'â', 27}, {U'î', 27}, {U'ţ', 27}, {U'č', 24}, {U'ý', 23}, {U'š', 23},
    {U'ž', 22},  {U'ö', 18}, {U'ő', 16}, {U'ě', 11}, {U'ú', 11}, {U'ń', 10}, {U'ü', 9},  {U'ř', 5},  {U'ź', 3},
    {U'ů', 3},   {U'ť', 2},  {U'đ', 2},  {U'ľ', 2},  {U'ű', 2},  {U'ô', 1},  {U'ď', 1},  {U'ň', 1},  {U'ä', 1},
    {U'ĺ', 1},   {U'ŕ', 1}};
// Turkish: İ, whose lower case is ASCII, as itself.
constexpr LetterShare kTurkish[] = {{U'ı', 422}, {U'ü', 153}, {U'ş', 147}, {U'ç', 96}, {U'ğ', 93},
                                    {U'ö', 64},  {U'İ', 25},  {U'â', 1},   {U'î', 1},  {U'û', 1}};
// Lithuanian, Latvian, Estonian.
constexpr LetterShare kBaltic[] = {{U'ā', 171}, {U'š', 135}, {U'ė', 96}, {U'ų', 83}, {U'ž', 73}, {U'ē', 73}, {U'ī', 68},
                                   {U'ū', 47},  {U'č', 43},  {U'ą', 38}, {U'į', 38}, {U'ä', 28}, {U'õ', 21}, {U'ü', 21},
                                   {U'ļ', 17},  {U'ņ', 17},  {U'ę', 13}, {U'ķ', 9},  {U'ģ', 4},  {U'ö', 4}};
// Vietnamese: its tone marks, which the page writes after their letter
// (acute, grave, dot below, hook above, tilde), and the letters with their
// tone that the page holds whole.
constexpr LetterShare kVietnamese[] = {
    {U'\u0301', 129}, {U'\u0300', 129}, {U'\u0323', 107}, {U'đ', 86}, {U'ư', 64}, {U'\u0309', 64}, {U'á', 52},
    {U'ơ', 43},       {U'â', 43},       {U'ê', 43},       {U'ô', 43}, {U'\u0303', 43}, {U'à', 43},       {U'ă', 34},
    {U'ó', 21},       {U'í', 17},       {U'é', 13},       {U'ù', 13}, {U'ú', 9},        {U'è', 4}};

struct CodePage {
  CodePageReading reading;
  WritingSystem script;
  std::span<const LetterShare> latin;  // for a page of Latin letters
};

// Every Windows code page of a script, in the order in which pages that
// are as likely are named: the pages of the most texts first.
constexpr std::array<CodePage, 10> kHintPages = {{
    {{"WINDOWS-1252", "Western European"}, WritingSystem::kLatin, kWesternEuropean},
    {{"WINDOWS-1255", "Hebrew"}, WritingSystem::kHebrew, {}},
    {{"WINDOWS-1256", "Arabic"}, WritingSystem::kArabic, {}},
    {{"WINDOWS-1253", "Greek"}, WritingSystem::kGreek, {}},
    {{"WINDOWS-1251", "Cyrillic"}, WritingSystem::kCyrillic, {}},
    {{"WINDOWS-1250", "Central European"}, WritingSystem::kLatin, kCentralEuropean},
    {{"WINDOWS-1254", "Turkish"}, WritingSystem::kLatin, kTurkish},
    {{"WINDOWS-1257", "Baltic"}, WritingSystem::kLatin, kBaltic},
    {{"WINDOWS-1258", "Vietnamese"}, WritingSystem::kLatin, kVietnamese},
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

// The languages written in Latin letters, each by the letters beyond ASCII
// it writes, in lower case (İ, whose lower case is ASCII, as itself). A
// word holds the letters of one of them, or is a Vietnamese syllable:
// "Môìc", "Iţýk" or "Đŕçěĺđ" is another page's text read in the wrong one.
constexpr std::u32string_view kLatinAlphabets[] = {
    U"äöüß",               // German
    U"àâæçéèêëîïôœùûüÿ",   // French
    U"áéíñóúü",            // Spanish, Galician
    U"áâãàçéêíóôõúü",      // Portuguese
    U"àèéìíîòóùú",         // Italian
    U"àçèéíïòóúü",         // Catalan
    U"áéèêëíïóôöúûü",      // Dutch, Afrikaans
    U"æøåéèêóòô",          // Danish, Norwegian
    U"åäöéü",              // Swedish
    U"áðéíóúýþæö",         // Icelandic
    U"áðíóúýæø",           // Faroese
    U"äöåšž",              // Finnish
    U"äõöüšž",             // Estonian
    U"çë",                 // Albanian
    U"çğıöşüâîûİ",         // Turkish
    U"ąćęłńóśźż",          // Polish
    U"áčďéěíňóřšťúůýž",    // Czech
    U"áäčďéíĺľňóôŕšťúýž",  // Slovak
    U"áéíóöőúüű",          // Hungarian
    U"čćđšž",              // Croatian, Bosnian, Slovenian
    U"ăâîşţșț",            // Romanian
    U"āčēģīķļņšūž",        // Latvian
    U"ąčęėįšųūž",          // Lithuanian
};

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

// The likelihood of each letter of a word of `script` read in `page`: by
// the page's languages, or for Latin letters in a page of another script
// (the French letters of the Arabic page) by the Western European page's.
const LetterLikelihood& LetterLikelihoods(size_t page, WritingSystem script) {
  static const auto tables = [] {
    std::array<LetterLikelihood, kHintPages.size()> made;
    for (size_t p = 0; p < kHintPages.size(); ++p) {
      const CodePage& of = kHintPages[p];
      if (of.script != WritingSystem::kLatin) {
        made[p] = RankedLikelihoods(of.script);
        continue;
      }
      for (const LetterShare& share : of.latin)
        made[p][share.letter] = std::log(static_cast<double>(share.per_mille) / 1000);
    }
    return made;
  }();
  if (script == WritingSystem::kLatin && kHintPages[page].script != WritingSystem::kLatin) return tables[0];
  return tables[page];
}

// Each page's letters for the bytes 80 to FF, 0 where it has none, as the
// C library's iconv reads them: the iconv a user then runs.
using CodePageHighHalf = std::array<char32_t, 128>;

CodePageHighHalf ReadHighHalf(const char* page) {
  CodePageHighHalf letters{};
  const iconv_t cd = iconv_open("UTF-32LE", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return letters;
  for (size_t byte = 0x80; byte <= 0xFF; ++byte) {
    char in = static_cast<char>(byte);
    char* in_at = &in;
    size_t in_left = 1;
    unsigned char out[16];
    char* out_at = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A page that combines a letter with the mark after it holds the
    // letter back until it is told that the text ends.
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<size_t>(-1) || sizeof out - out_left != 4)
      continue;
    letters[byte - 0x80] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
  }
  iconv_close(cd);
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
  // beyond ASCII ("m²").
  bool symbol = false;
  // A spacing accent ("ˇ", "´", "¸"): written alone, never beside a letter,
  // which takes the accent itself.
  bool spacing_accent = false;
};

// What ends a word: anything of ASCII but its letters, and beyond ASCII a
// space, a punctuation mark (« », „ “, —, the Hebrew geresh, the Arabic
// comma) or an invisible control (a directional mark).
bool EndsWord(char32_t c) {
  if (c < 0x80) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR: return true;
    default: return false;
  }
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

// Whether the letters beyond ASCII of a Latin word are all of one
// language's alphabet.
bool OfOneLatinAlphabet(const std::vector<const ReadLetter*>& letters) {
  return std::any_of(std::begin(kLatinAlphabets), std::end(kLatinAlphabets), [&](std::u32string_view alphabet) {
    return std::all_of(letters.begin(), letters.end(), [&](const ReadLetter* l) {
      return l->ascii || alphabet.find(l->lower >= 0x80 ? l->lower : l->code) != std::u32string_view::npos;
    });
  });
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
      const bool vietnamese = IsVietnameseSyllable(word);
      if (accented >= 2 && plain == 0) cost += kHintSeldom;
      if (!vietnamese && !OfOneLatinAlphabet(letters)) return std::nullopt;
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

// The likelihood of `bytes` read in page `page`, as a logarithm: each word
// that holds a letter beyond ASCII by its spelling and its letters, each
// symbol or punctuation mark beyond ASCII as one. A word is what lies
// between spaces, punctuation and the rest of ASCII that is no letter; one
// whose letters beyond ASCII sit beside a symbol ("²πο³νό", "¯זאך": a
// Ukrainian word read in the Greek and the Hebrew page) is a garble, as no
// writer of any script puts a symbol inside a word; so is one with a
// symbol between two letters of ASCII ("Timiºoara") or a spacing accent
// beside any letter ("ˇilina": Žilina read in the Baltic page). A symbol
// that ends or begins a word of ASCII letters ("m²", "°C") is one symbol.
double ReadingLikelihood(std::string_view bytes, size_t page) {
  const CodePageHighHalf& high = HighHalfOf(page);
  double total = 0;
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
      std::optional<double> cost;
      if (!symbols) cost = SpellingCost(word);
      if (cost) {
        total += *cost;
        const LetterLikelihood& likelihoods = LetterLikelihoods(page, word.front().script);
        for (const ReadLetter& l : word) {
          if (l.ascii) continue;
          // İ is listed as itself: its lower case is ASCII.
          auto found = likelihoods.find(l.lower);
          if (found == likelihoods.end()) found = likelihoods.find(l.code);
          total += found != likelihoods.end() ? found->second : l.mark ? kHintMark : kHintRareLetter;
        }
      } else if (symbols && !letters_beyond_ascii && !accent_beside_letter && !symbol_inside) {
        for (const ReadLetter& l : word) total += l.symbol ? kHintSymbol : 0;
      } else {
        for (const ReadLetter& l : word) total += l.ascii ? 0 : kHintGarbled;
      }
    }
    word.clear();
    beyond_ascii = false;
  };
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    const char32_t code = b < 0x80 ? b : high[b - 0x80];
    const ReadLetter letter = ClassifyRead(code);
    if (letter.script != WritingSystem::kNone || letter.symbol) {
      word.push_back(letter);
      beyond_ascii = beyond_ascii || b >= 0x80;
      continue;
    }
    end_word();
    if (b < 0x80) continue;
    const bool right_to_left = kHintPages[page].script == WritingSystem::kHebrew || kHintPages[page].script == WritingSystem::kArabic;
    total += right_to_left && (code == 0x200E || code == 0x200F) ? kHintDirectionalMark : kHintSymbol;
  }
  end_word();
  return total;
}

bool ReadsEveryByte(std::string_view bytes, size_t page) {
  const CodePageHighHalf& high = HighHalfOf(page);
  return std::all_of(bytes.begin(), bytes.end(), [&](char byte) {
    const auto b = static_cast<unsigned char>(byte);
    return b < 0x80 || high[b - 0x80] != 0;
  });
}

}  // namespace

std::vector<CodePageReading> CodePagesThatRead(std::string_view bytes) {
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
    size_t page;
  };
  std::vector<Reading> readings;
  for (size_t page = 0; page < kHintPages.size(); ++page) {
    if (!ReadsEveryByte(bytes, page)) continue;
    const double score = -ReadingLikelihood(bytes, page);
    const auto same = std::find_if(readings.begin(), readings.end(), [&](const Reading& r) { return alike(r.page, page); });
    if (same == readings.end()) {
      readings.push_back({score, page});
    } else {
      same->score = std::min(same->score, score);
    }
  }
  std::stable_sort(readings.begin(), readings.end(), [](const Reading& a, const Reading& b) { return a.score < b.score; });
  std::vector<CodePageReading> pages;
  for (const Reading& r : readings) pages.push_back(kHintPages[r.page].reading);
  return pages;
}

std::string CodePageConversion(std::string_view bytes) {
  std::vector<CodePageReading> pages = CodePagesThatRead(bytes);
  if (pages.empty())
    return "its bytes are no text of a Windows code page (874, 1250 to 1258); "
           "'iconv -f CODEPAGE -t UTF-8' converts it, naming the code page it was written in";
  if (pages.size() > kPagesNamed) pages.resize(kPagesNamed);
  const auto convert = [](const CodePageReading& page) {
    return std::string("'iconv -f ") + page.name + " -t UTF-8'";
  };
  std::string hint = std::string("its bytes read best as ") + pages[0].language + ", " + pages[0].name + ": " +
                     convert(pages[0]) + " converts it";
  for (size_t i = 1; i < pages.size(); ++i) {
    hint += i == 1 ? "; they would also read as " : i + 1 == pages.size() ? " or " : ", ";
    hint += std::string(pages[i].name) + " (" + pages[i].language + ")";
  }
  return hint + "; text in another code page names that after -f";
}

}  // namespace kv::text
