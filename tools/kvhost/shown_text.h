// A text as kvhost prints it within one line: whatever would break the
// line, steer the terminal or make two different names print alike is
// escaped visibly, as the remote server's log shows names. A reader (or a
// script) can take every escape back, so the printed text names exactly
// one text:
//
//   "\\"  a backslash
//   "\n", "\r", "\t", "\xHH"  the C0 controls and DEL
//   "\xHH"  each byte that is no part of a well-formed UTF-8 letter (a file
//           name is bytes, and may be in another encoding)
//   "\uHHHH"  the C1 controls U+0080 to U+009F; the line and paragraph
//           separators U+2028 and U+2029, which some terminals and editors
//           take as line ends; the bidirectional controls (U+061C, U+200E,
//           U+200F, U+202A to U+202E, U+2066 to U+2069), with which a
//           terminal that orders letters by their direction would show
//           "pay \u202E0001\u202C" as "pay 1000"; and the byte order mark
//           U+FEFF and the noncharacters U+FFFE and U+FFFF, which show as
//           nothing
//
// Every other letter, of any script, is printed as it is.
#pragma once

#include <string>
#include <string_view>

namespace kvhost {

std::string Shown(std::string_view text);

// `text` as Shown prints it, whole when it takes at most `columns` columns;
// else its start, cut between letters and never within an escape, followed
// by `mark` (such as "..."), the two together within `columns`. A cut
// escape would name a character the text does not hold ("\u2..." for
// U+202E), or look like a backslash the text holds.
std::string ShownCutToColumns(std::string_view text, size_t columns, std::string_view mark);

}  // namespace kvhost
