#include "platform/text/letter_mask.h"

#include "platform/text/letter_case.h"
#include "platform/text/utf8_letters.h"

namespace kv::text {
namespace {

// One letter of a text as the matcher compares it: its value, or, for a
// byte that is no letter, the byte itself kept apart from every value.
struct Letter {
  char32_t value;
  size_t length;
};

constexpr char32_t kNoLetter = 0x80000000u;

Letter LetterAt(std::string_view text, size_t at, MaskCase letter_case) {
  char32_t code = 0;
  const size_t length = DecodeLetter(text, at, &code);
  if (length == 0) return {kNoLetter | static_cast<unsigned char>(text[at]), 1};
  return {letter_case == MaskCase::kBlind ? UpperLetter(code) : code, length};
}

char AsciiUpper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// Whether the mask's letter at `m` stands for the text's letter at `t`, and
// the bytes each takes. Most names are mostly ASCII: those letters need no
// decoding.
bool SameLetter(std::string_view text, size_t t, std::string_view mask, size_t m, MaskCase letter_case,
                size_t* text_length, size_t* mask_length) {
  const auto in_text = static_cast<unsigned char>(text[t]);
  const auto in_mask = static_cast<unsigned char>(mask[m]);
  if (in_text < 0x80 && in_mask < 0x80) {
    *text_length = *mask_length = 1;
    return letter_case == MaskCase::kExact ? in_text == in_mask : AsciiUpper(in_text) == AsciiUpper(in_mask);
  }
  // An ASCII letter never stands for a letter of more bytes, but for the
  // case-blind ones whose upper case is ASCII ("ſ" is "S").
  if (in_mask < 0x80 && letter_case == MaskCase::kExact) return false;
  const Letter a = LetterAt(text, t, letter_case);
  const Letter b = LetterAt(mask, m, letter_case);
  *text_length = a.length;
  *mask_length = b.length;
  return a.value == b.value;
}

// The bytes of the letter at `at`, ASCII without a call.
size_t Step(std::string_view text, size_t at) {
  return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : LetterStep(text, at);
}

}  // namespace

bool MatchMask(std::string_view text, std::string_view mask, MaskCase letter_case) {
  // A greedy scan that, on a mismatch, lets the last "*" take one more
  // letter: the same answers as trying every split, without recursion.
  size_t t = 0;
  size_t m = 0;
  size_t star = std::string_view::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      star_text = t;
      continue;
    }
    if (m < mask.size()) {
      if (mask[m] == '?') {
        ++m;
        t += Step(text, t);
        continue;
      }
      size_t text_length = 0;
      size_t mask_length = 0;
      if (SameLetter(text, t, mask, m, letter_case, &text_length, &mask_length)) {
        m += mask_length;
        t += text_length;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    m = star + 1;
    star_text += Step(text, star_text);
    t = star_text;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace kv::text
