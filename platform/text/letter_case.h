// Upper case by letters, for comparing names whatever their case.
//
// Every script is mapped by its simple case mapping (one letter to one
// letter: "ä" to "Ä", "σ" and "ς" to "Σ"; "ß" stays "ß"), never by the
// process locale, so that two runs of any user compare alike.
#pragma once

#include <string>
#include <string_view>

namespace kv::text {

// The upper-case letter of `code` by the simple case mapping; `code` itself
// when it has none.
char32_t UpperLetter(char32_t code);

// The lower-case letter of `code` by the simple case mapping; `code`
// itself when it has none.
char32_t LowerLetter(char32_t code);

// `text` with every letter in upper case; bytes that are no letter stay as
// they are.
std::string UpperText(std::string_view text);

// True when the two texts are equal letter by letter, whatever the case.
bool SameLettersBlind(std::string_view a, std::string_view b);

}  // namespace kv::text
