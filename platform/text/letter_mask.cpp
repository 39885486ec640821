#include "platform/text/letter_mask.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/letter_case.h"
#include "platform/text/letter_forms.h"
#include "platform/text/reader_letters.h"
#include "platform/text/utf8_letters.h"

namespace kv::text {
namespace {

// What a mask holds at one place: any run of letters, any one letter, or a
// letter that stands for itself.
enum class MaskPart { kRun, kOne, kLetter };

// The greedy scan that, on a mismatch, lets the last "*" take one more
// letter: the same answers as trying every split, in time proportional to
// the text's letters times the mask's at worst, without recursion.
// `part(m)` says what the mask holds at m, `same(t, m)` whether the mask's
// letter m stands for the text's letter t.
template <class Part, class Same>
bool MatchLetters(size_t text_letters, size_t mask_letters, Part part, Same same) {
  size_t t = 0;
  size_t m = 0;
  size_t star = SIZE_MAX;
  size_t star_text = 0;
  while (t < text_letters) {
    if (m < mask_letters) {
      const MaskPart here = part(m);
      if (here == MaskPart::kRun) {
        star = m++;
        star_text = t;
        continue;
      }
      if (here == MaskPart::kOne || same(t, m)) {
        ++m;
        ++t;
        continue;
      }
    }
    if (star == SIZE_MAX) return false;
    m = star + 1;
    t = ++star_text;
  }
  while (m < mask_letters && part(m) == MaskPart::kRun) ++m;
  return m == mask_letters;
}

// ASCII but a carriage return: each byte is a letter as a reader sees it,
// in its one form, none ignorable. Most names and masks are that.
bool PlainAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
  return true;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool MatchAscii(std::string_view text, std::string_view mask, MaskCase letter_case) {
  const auto part = [&](size_t m) {
    return mask[m] == '*' ? MaskPart::kRun : mask[m] == '?' ? MaskPart::kOne : MaskPart::kLetter;
  };
  if (letter_case == MaskCase::kExact)
    return MatchLetters(text.size(), mask.size(), part, [&](size_t t, size_t m) { return text[t] == mask[m]; });
  return MatchLetters(text.size(), mask.size(), part,
                      [&](size_t t, size_t m) { return AsciiUpper(text[t]) == AsciiUpper(mask[m]); });
}

// Letters as they are compared: each one's characters in the composed form,
// without those a reader does not see; a byte that is no UTF-8 as itself,
// which never equals the UTF-8 of a letter.
struct ComparedLetters {
  std::string bytes;
  std::vector<size_t> ends;
  std::vector<MaskPart> parts;  // of a mask: what each place holds

  std::string_view At(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }

  // Adds the letters of `text`. Case is taken off as the case-blind
  // criteria take it, letter by letter by the simple mapping, from the
  // composed form, so that "ᾅ" typed either way has the one upper case ᾍ.
  void Add(std::string_view text, MaskCase letter_case) {
    std::string changed;  // only where the text is not in the form compared
    std::string_view form = text;
    if (!IsComposedForm(form)) form = changed = ComposedForm(form);
    if (letter_case == MaskCase::kBlind) form = changed = ComposedForm(UpperText(form));
    size_t begin = 0;
    for (const size_t end : ReaderLetterEnds(form)) {
      const size_t before = bytes.size();
      for (size_t at = begin; at < end;) {
        char32_t code = 0;
        const size_t length = DecodeLetter(form, at, &code);
        if (length == 0 || !IsDefaultIgnorable(code)) bytes.append(form.substr(at, length == 0 ? 1 : length));
        at += length == 0 ? 1 : length;
      }
      begin = end;
      if (bytes.size() == before) continue;  // nothing a reader sees
      ends.push_back(bytes.size());
      parts.push_back(MaskPart::kLetter);
    }
  }

  void AddPart(MaskPart part) {
    ends.push_back(bytes.size());
    parts.push_back(part);
  }
};

// A mask's "*" and "?" stand alone whatever follows them (a mark after "?"
// does not join it); the letters between them are found as a text's are.
ComparedLetters MaskLetters(std::string_view mask, MaskCase letter_case) {
  ComparedLetters letters;
  size_t begin = 0;
  for (size_t at = 0; at <= mask.size(); ++at) {
    if (at < mask.size() && mask[at] != '*' && mask[at] != '?') continue;
    letters.Add(mask.substr(begin, at - begin), letter_case);
    if (at < mask.size()) letters.AddPart(mask[at] == '*' ? MaskPart::kRun : MaskPart::kOne);
    begin = at + 1;
  }
  return letters;
}

// A filter matches one mask against every name of a job: the mask's
// letters are found once for a run of calls on a thread.
const ComparedLetters& MaskLettersOnce(std::string_view mask, MaskCase letter_case) {
  thread_local struct {
    bool found = false;
    std::string mask;
    MaskCase letter_case = MaskCase::kExact;
    ComparedLetters letters;
  } last;
  if (!last.found || last.letter_case != letter_case || last.mask != mask) {
    last.letters = MaskLetters(mask, letter_case);
    last.mask = mask;
    last.letter_case = letter_case;
    last.found = true;
  }
  return last.letters;
}

}  // namespace

bool MatchMask(std::string_view text, std::string_view mask, MaskCase letter_case) {
  if (PlainAscii(text) && PlainAscii(mask)) return MatchAscii(text, mask, letter_case);
  // Its buffers kept from call to call, as a filter calls for every name.
  thread_local ComparedLetters in_text;
  in_text.bytes.clear();
  in_text.ends.clear();
  in_text.parts.clear();
  in_text.Add(text, letter_case);
  const ComparedLetters& in_mask = MaskLettersOnce(mask, letter_case);
  return MatchLetters(
      in_text.ends.size(), in_mask.ends.size(), [&](size_t m) { return in_mask.parts[m]; },
      [&](size_t t, size_t m) { return in_text.At(t) == in_mask.At(m); });
}

}  // namespace kv::text
