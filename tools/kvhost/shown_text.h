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
//   "\uHHHH"  the C1 controls U+0080 to U+009F and the line and paragraph
//           separators U+2028 and U+2029, which some terminals and editors
//           take as line ends
//
// Every other letter, of any script, is printed as it is.
#pragma once

#include <string>
#include <string_view>

namespace kvhost {

std::string Shown(std::string_view text);

}  // namespace kvhost
