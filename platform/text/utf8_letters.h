// UTF-8 text taken letter by letter: the one place that says what a letter
// of a text is, where one begins and ends, and where a text may be cut.
//
// A letter is one well-formed UTF-8 character: the shortest form of a value
// up to U+10FFFF that is not half of a UTF-16 pair. Any other byte (a stray
// continuation byte, a lead byte without all its continuations, a long form,
// ED A0 80..ED BF BF, F4 90 80 80 and above, C0, C1, F5..FF) is no letter;
// where a text is walked letter by letter, such a byte stands alone, one
// byte at a time, so that counting, cutting and matching never lose or join
// bytes of a text that is not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::text {

// U+FFFD, what a conversion writes for a byte that is no letter.
inline constexpr char32_t kReplacementLetter = 0xFFFD;

// The length in bytes (1 to 4) of the letter that starts at text[at], and
// its value in *code when code is not null; 0 when the bytes there are no
// letter or `at` is past the end.
size_t DecodeLetter(std::string_view text, size_t at, char32_t* code = nullptr);

// The bytes a letter takes in a text: the letter's own length there, or 1
// for a byte that is no letter; 0 only past the end. Walking a text by these
// steps visits every byte once.
size_t LetterStep(std::string_view text, size_t at);

// Appends the UTF-8 form of `code` (a value up to U+10FFFF that is no half
// of a UTF-16 pair; anything else is written as U+FFFD).
void AppendLetter(std::string& out, char32_t code);

// The offset of the first byte that is no letter, npos when the whole text
// is UTF-8.
size_t FindInvalidUtf8(std::string_view text);
inline bool IsValidUtf8(std::string_view text) { return FindInvalidUtf8(text) == std::string_view::npos; }

// The number of letters, each byte that is no letter counting as one.
size_t CountLetters(std::string_view text);

// The longest start of `text` that takes at most `max_bytes` bytes and ends
// between two letters (never inside one).
std::string_view CutToBytes(std::string_view text, size_t max_bytes);

// The start of `text` that holds at most `max_letters` letters.
std::string_view CutToLetters(std::string_view text, size_t max_letters);

// `text` whole when it takes at most `max_bytes` bytes; else its start, cut
// between two letters, followed by `mark` (such as "..."), the two together
// within `max_bytes` (the mark alone, cut likewise, when it does not fit
// beside any letter).
std::string CutWithMark(std::string_view text, size_t max_bytes, std::string_view mark);

}  // namespace kv::text
