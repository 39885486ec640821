// Letters as a terminal shows them: how many columns each takes, and a text
// cut to fit a number of columns. A character of an East Asian script that
// the terminal draws wide (Unicode's East Asian Width W and F: 测, ア, 한)
// takes two columns, a combining mark or a format character (a zero-width
// joiner) none, a spacing mark drawn beside its letter (the vowel sign of
// कि) one, every other character one; so does a character the tables cannot
// measure (a control, one no version of Unicode has assigned) and a byte
// that is no UTF-8. A letter as a reader sees it (reader_letters.h) takes
// the columns of its characters: its base's where its marks take none. The
// widths are the C library's tables of its UTF-8 locale, read through a
// locale of their own, never the process's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::text {

// The columns of one character (0, 1 or 2); a control takes one.
size_t LetterColumns(char32_t code);

// The columns of a text.
size_t TextColumns(std::string_view text);

// The longest start of `text` that takes at most `columns` columns, cut
// between two letters as a reader sees them: a letter's marks, a conjunct,
// joined emoji are kept whole or left out whole.
std::string_view CutToColumns(std::string_view text, size_t columns);

// `text` whole when it takes at most `columns` columns; else its start, cut
// between letters, followed by `mark` (such as "..."), the two together
// within `columns` (the mark alone, cut likewise, when it does not fit
// beside any letter).
std::string CutToColumnsWithMark(std::string_view text, size_t columns, std::string_view mark);

}  // namespace kv::text
