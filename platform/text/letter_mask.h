// Masks of names, matched letter by letter: "?" is one letter (one UTF-8
// character, or one byte that is no letter) and "*" any run of letters, the
// empty one too; every other letter of the mask stands for itself.
#pragma once

#include <string_view>

namespace kv::text {

enum class MaskCase {
  kExact,  // "a" matches "a" only
  kBlind,  // "a" matches "a" and "A", "σ" matches "Σ" and "ς" (letter_case.h)
};

// True when `mask` matches the whole of `text`. Takes time proportional to
// the text's length times the mask's at worst, never more.
bool MatchMask(std::string_view text, std::string_view mask, MaskCase letter_case = MaskCase::kExact);

}  // namespace kv::text
