// Matching texts against name masks and parts of names.
#pragma once

#include <string_view>

#include "platform/framework/ystring.h"

// True when the pattern matches the whole text, letter by letter and with
// case: "*" matches any run of letters (the empty one too), "?" exactly one
// letter, however many bytes it takes in UTF-8 (platform/text/letter_mask.h).
// Takes time proportional to text length times pattern length at worst.
bool WildcardMatch(std::string_view text, std::string_view pattern);

// True when `part` occurs in `text` with both in upper case; an empty part
// is always found.
bool ContainsNoCase(std::string_view text, std::string_view part);

// The text in upper case, letters of every script by their simple case
// mapping (never by the process locale); bytes that are not UTF-8 stay as
// they are.
YString ToUpperText(std::string_view text);
