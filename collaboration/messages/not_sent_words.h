// The words a user reads when a chat message of his is not sent: a log
// line, and the history view's "Sent" cell.
#pragma once

#include <cstddef>
#include <string>

// 5000 as "5,000": figures a user compares at a glance.
std::string GroupedNumber(size_t value);

// Why a message of `characters` characters (UTF-8 ones, whatever a reader
// sees as one letter), of which the first `fitting` fit, is not sent when
// one datagram holds at most `most` characters of its kind: in the code
// page named (`code_page` true), one byte a character, else as UTF-16, two
// bytes a character; `wide`: it holds characters beyond the basic plane,
// which take the room of two.
std::string TooLongWords(bool code_page, const std::string& code_page_name, size_t characters, size_t most,
                         size_t fitting, bool wide);

// Why a message whose text holds a NUL character (U+0000) is not sent: no
// server takes such a text (a peer of the protocol would cut it there).
std::string NulCharacterWords();
