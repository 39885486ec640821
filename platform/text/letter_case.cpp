/*
 * Maps case one character at a time: ASCII by arithmetic, the rest by the C library's tables in
 * the locale that Utf8Locale gives. UpperText decodes, maps and encodes each letter again, and
 * SameLettersBlind compares two such results.
 */
#include "platform/text/letter_case.h"

#include <wctype.h>

#include "platform/text/utf8_letters.h"
#include "platform/text/utf8_locale.h"

namespace kv::text {

char32_t UpperLetter(char32_t code) {
  if (code < 0x80) return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), Utf8Locale()));
}

char32_t LowerLetter(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), Utf8Locale()));
}

std::string UpperText(std::string_view text) {
  std::string upper;
  upper.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t length = DecodeLetter(text, at, &code);
    if (length == 0) {
      // No letter decodes here: the byte is kept and the scan moves on by one, so the loop ends on
      // malformed input too.
      upper.push_back(text[at++]);
    } else if (length == 1) {
      upper.push_back(static_cast<char>(UpperLetter(code)));
      ++at;
    } else {
      AppendLetter(upper, UpperLetter(code));
      at += length;
    }
  }
  return upper;
}

bool SameLettersBlind(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return UpperText(a) == UpperText(b);
}

}  // namespace kv::text
