// Masks of names, matched letter by letter: "?" is one letter as a reader
// sees it (reader_letters.h: a base with its marks, or one byte that is no
// UTF-8) and "*" any run of letters, the empty one too; every other letter
// of the mask stands for itself. The text and the mask are compared in
// their composed form (letter_forms.h), so a letter's marks typed in another
// order or a letter typed decomposed is the same letter; a character that a
// reader does not see (a directional mark, the byte order mark) is passed
// over in both, and takes no "?".
#pragma once

#include <string_view>

namespace kv::text {

enum class MaskCase {
  kExact,  // "a" matches "a" only
  kBlind,  // "a" matches "a" and "A", "σ" matches "Σ" and "ς" (letter_case.h, on the composed form)
};

// True when `mask` matches the whole of `text`. Takes time proportional to
// the text's length times the mask's at worst, never more.
bool MatchMask(std::string_view text, std::string_view mask, MaskCase letter_case = MaskCase::kExact);

}  // namespace kv::text
