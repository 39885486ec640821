#include "platform/text/code_page_hint.h"

#include <iconv.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "platform/text/letter_case.h"
#include "platform/text/utf8_letters.h"

namespace kv::text {

namespace {

enum class WritingSystem { kNone, kLatin, kGreek, kCyrillic, kHebrew, kArabic };

struct CodePage {
  CodePageReading reading;
  WritingSystem script;
};

constexpr std::array<CodePage, 5> kHintPages = {{{{"WINDOWS-1252", "Western European"}, WritingSystem::kLatin},
                                         {{"WINDOWS-1255", "Hebrew"}, WritingSystem::kHebrew},
                                         {{"WINDOWS-1256", "Arabic"}, WritingSystem::kArabic},
                                         {{"WINDOWS-1253", "Greek"}, WritingSystem::kGreek},
                                         {{"WINDOWS-1251", "Cyrillic"}, WritingSystem::kCyrillic}}};

// The letters of each script that a code page of it holds beyond ASCII,
// the most common first (from the letter counts of ordinary text: the
// accented letters of German, French, Spanish, Portuguese and the Nordic
// languages; Russian, then Ukrainian and Bulgarian; Modern Greek; Hebrew;
// Arabic, then Persian and Urdu).
const char* CommonLetters(WritingSystem script) {
  switch (script) {
    case WritingSystem::kLatin: return "éèàüöäçáóíñêßúâôîãõëïùûìòÿœæåøšžý";
    case WritingSystem::kCyrillic: return "оеаинтсрвлкмдпуяызьбгчйхжшюцщэфъёіїєґў";
    case WritingSystem::kGreek: return "αοιετσνηυρπκμλωγδςθχφβξζψάέήίόύώϊϋ";
    case WritingSystem::kHebrew: return "יוהלאמרתבנשעדכחקפםןסטגזצךףץ";
    case WritingSystem::kArabic: return "اليمونهرتبعةفقدأسكحجإىشصخطذضزثءغئظؤآپچژگکںھہےٹڈڑـ";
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

// The likelihood of each common letter of a script: as common as its rank
// says (the one at rank r as 1 / (r + 2), the whole list summing to one).
const std::map<char32_t, double>& LetterLikelihoods(WritingSystem script) {
  static const auto tables = [] {
    std::array<std::map<char32_t, double>, 6> made;
    for (const WritingSystem s : {WritingSystem::kLatin, WritingSystem::kGreek, WritingSystem::kCyrillic, WritingSystem::kHebrew, WritingSystem::kArabic}) {
      std::vector<char32_t> letters;
      const std::string_view text = CommonLetters(s);
      for (size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const size_t length = DecodeLetter(text, at, &code);
        letters.push_back(code);
        at += length != 0 ? length : 1;
      }
      double sum = 0;
      for (size_t rank = 0; rank < letters.size(); ++rank) sum += 1.0 / static_cast<double>(rank + 2);
      for (size_t rank = 0; rank < letters.size(); ++rank)
        made[static_cast<size_t>(s)][letters[rank]] = std::log(1.0 / static_cast<double>(rank + 2) / sum);
    }
    return made;
  }();
  return tables[static_cast<size_t>(script)];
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
  WritingSystem script = WritingSystem::kNone;  // kNone: no letter (a digit, a symbol, a space)
  bool mark = false;              // combines with the letter before it
  bool ascii = false;
  bool upper = false;
  char32_t lower = 0;  // the letter in lower case, where its script has case
  // No letter, and nothing that ends a word either: a symbol beyond ASCII
  // ("²", "¯", "±"), which a word may touch only where it holds no letter
  // beyond ASCII ("m²").
  bool symbol = false;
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

ReadLetter ClassifyRead(char32_t c) {
  ReadLetter l;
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
  }
  // Hebrew and Arabic have no case: their letters map to themselves.
  l.lower = l.script == WritingSystem::kNone ? c : LowerLetter(c);
  l.upper = l.lower != c;
  l.symbol = l.script == WritingSystem::kNone && !EndsWord(c);
  return l;
}

bool IsHintVowel(WritingSystem script, char32_t lower) {
  const std::u32string_view vowels = script == WritingSystem::kGreek ? U"αεηιουωϊϋάέήίόύώΐΰ" : U"аеёиоуыэюяіїє";
  return vowels.find(lower) != std::u32string_view::npos;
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
      // Western European words hold their accented letters among plain
      // ones ("Größe", "élève"); one of two accented letters or more and
      // nothing else is another script read as this page.
      size_t accented = 0, plain = 0;
      for (const ReadLetter* l : letters) (l->ascii ? plain : accented) += 1;
      if (accented >= 2 && plain == 0) return std::nullopt;
      break;
    }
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
// writer of any script puts a symbol inside a word.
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
      std::optional<double> cost;
      if (!symbols) cost = SpellingCost(word);
      if (cost) {
        total += *cost;
        const auto& likelihoods = LetterLikelihoods(word.front().script);
        for (const ReadLetter& l : word) {
          if (l.ascii) continue;
          if (l.mark) {
            total += kHintMark;
          } else {
            const auto found = likelihoods.find(l.lower);
            total += found != likelihoods.end() ? found->second : kHintRareLetter;
          }
        }
      } else if (symbols && !letters_beyond_ascii) {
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
  std::vector<std::pair<double, size_t>> scored;
  for (size_t page = 0; page < kHintPages.size(); ++page)
    if (ReadsEveryByte(bytes, page)) scored.emplace_back(-ReadingLikelihood(bytes, page), page);
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CodePageReading> pages;
  for (const auto& [score, page] : scored) pages.push_back(kHintPages[page].reading);
  return pages;
}

std::string CodePageConversion(std::string_view bytes) {
  const std::vector<CodePageReading> pages = CodePagesThatRead(bytes);
  if (pages.empty())
    return "its bytes are no Windows code page of Western European, Hebrew, Arabic, Greek or Cyrillic text; "
           "'iconv -f CODEPAGE -t UTF-8' converts it, naming the code page it was written in";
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
