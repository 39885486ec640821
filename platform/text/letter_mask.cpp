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
        t += LetterStep(text, t);
        continue;
      }
      const Letter in_text = LetterAt(text, t, letter_case);
      const Letter in_mask = LetterAt(mask, m, letter_case);
      if (in_mask.value == in_text.value) {
        m += in_mask.length;
        t += in_text.length;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    m = star + 1;
    star_text += LetterStep(text, star_text);
    t = star_text;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace kv::text
