// The words a user reads when a chat message of his is not sent: a log
// line, and the history view's "Sent" cell.
#pragma once

#include <cstddef>
#include <string>

// 5000 as "5,000": figures a user compares at a glance.
std::string GroupedNumber(size_t value);

// Why a message of `letters` letters is not sent when one datagram holds
// at most `most` of its kind: in the code page named (`code_page` true),
// one byte a letter, else as UTF-16, two bytes a letter.
std::string TooLongWords(bool code_page, const std::string& code_page_name, size_t letters, size_t most);
