// What XML 1.0 can hold of a UTF-8 text, for every writer of XML files
// (exchange files, KML, the XML dump): a letter other than a control
// character (but tab, line feed and carriage return), U+FFFE and U+FFFF.
// A byte that is no UTF-8 it cannot hold either. What a text loses is said
// so that a user can be told which of his names a file holds otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv::xml {

// The length of the letter at text[at] when XML 1.0 can hold it, else 0;
// `*step` (when not null) is how far to go on: the letter's length, or one
// byte that is no letter.
size_t XmlLetterAt(std::string_view text, size_t at, size_t* step = nullptr);

// The text without what XML 1.0 cannot hold.
std::string XmlHoldable(std::string_view text);

// What the text loses in XML 1.0, each named once, in order: a character by
// its code ("U+001B", "U+FFFE"), a byte that is no UTF-8 by its value ("the
// byte 0xFF"); empty when it loses nothing.
std::string XmlLostLetters(std::string_view text);

// A text that lost what XML 1.0 cannot hold on its way into a file.
struct XmlLostText {
  std::string where;    // "Point Name", "name": what in the file holds it
  std::string written;  // the text as the file holds it
  std::string lost;     // as XmlLostLetters says it
  friend bool operator==(const XmlLostText&, const XmlLostText&) = default;
};

// The one warning that names such texts to a user (the first few, each cut
// to a readable length): "characters a KML file cannot hold were left out
// of 2 texts: name 'Punkt_Sd' (without the byte 0xFC), ..."; `file` says
// what was written ("a KML file").
std::string XmlLostTextsWarning(std::string_view file, const std::vector<XmlLostText>& texts);

}  // namespace kv::xml
