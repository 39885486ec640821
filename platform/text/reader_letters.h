// Letters as a reader sees them: a base with the marks written on it (שָׁ
// with its dot and its vowel, مُ, "é" typed as "e" and a combining acute, the
// conjunct क्षि), a flag's two regional indicators, emoji joined by a
// zero-width joiner: Unicode's extended grapheme clusters (UAX #29), from
// ICU: a letter alone or followed by marks by each character's break
// property in ICU's tables, anything else by ICU's segmenter. A byte that
// is no UTF-8 stays a letter of its own, never joined to its neighbours,
// and the letters on either side of it are found as they would be beside a
// control.
//
// utf8_letters.h takes a text one UTF-8 character at a time; this file says
// where a reader's letters begin and end, for what a user counts and cuts
// (a mask's "?", a terminal line).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kv::text {

// The offsets at which the text's letters end, in order: the last is the
// text's size; none for an empty text.
std::vector<size_t> ReaderLetterEnds(std::string_view text);

// True for a character that a reader does not see as a letter of a name:
// Unicode's default-ignorable code points (the directional marks LRM, RLM
// and ALM, the byte order mark U+FEFF, zero-width joiners, variation
// selectors, the soft hyphen, ...).
bool IsDefaultIgnorable(char32_t code);

}  // namespace kv::text
