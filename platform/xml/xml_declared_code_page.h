// A text that declares its code page (encoding="ISO-8859-2",
// encoding="windows-1250") is read in it. But C1 control characters
// (U+0080 to U+009F) stand in no name, code or note a person writes, nor
// does a byte its page has no character for: a text whose declared page
// gives either was written in another page, as a Czech office's Windows-1250
// file under a Western template's prolog (encoding="ISO-8859-1") is. Such a
// text is refused as one that declares nothing is, with the code pages it
// reads as. ISO-8859-1, whose bytes 80 to 9F are such controls, is read as
// Windows-1252 where those bytes are that page's characters ("–", "„", "€"),
// as browsers read that label, and said so: the Western files that read
// right so do not become refused ones.
#pragma once

#include <string>
#include <string_view>

#include "platform/xml/xml_safe_parse.h"

namespace kv::xml {

// How a text that declares a code page of one byte to a character is read.
struct DeclaredCodePage {
  // The page it is read in in place of the one it declares ("WINDOWS-1252"
  // for ISO-8859-1), or empty: as it declares.
  std::string read_as;
  // What to say of that, after the text's name: "declares ISO-8859-1, ...
  // it was read as WINDOWS-1252, as browsers read that label".
  std::string note;
};

// True when `text` declares a code page of one byte to a character and a
// byte of it is a control character or no character in that page (in the
// Windows-1252 reading of an ISO-8859-1 label); then `problem` holds the
// place of the first such byte and the reason, with the code page the text
// reads best in and how to declare or convert it. Otherwise `reading` says
// how the text is read. A text that declares another encoding (UTF-8,
// UTF-16, a page of several bytes to a character), or none, is no concern
// of this.
bool RefuseDeclaredCodePage(std::string_view text, ParseProblem& problem, DeclaredCodePage& reading);

}  // namespace kv::xml
