// A text that declares no encoding is UTF-8 to an XML parser, or UTF-16
// where its first bytes say so. A file a Windows editor saved as "ANSI" (in
// the code page of its system) and that declares nothing would be refused
// for its first byte beyond ASCII, in words that do not say what to do; it
// is refused before it is parsed, with the code pages its bytes read as and
// how to convert it.
#pragma once

#include <string_view>

#include "platform/xml/xml_safe_parse.h"

namespace kv::xml {

// True when `text` declares no encoding, is no UTF-16 (nor UTF-32) by its
// first bytes and is no UTF-8; then `problem` holds the place of its first
// byte that is no UTF-8 and the reason, with the conversion that reads the
// text best.
bool RefuseUndeclaredCodePage(std::string_view text, ParseProblem& problem);

}  // namespace kv::xml
