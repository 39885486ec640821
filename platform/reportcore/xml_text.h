// Texts on their way into XML: valid UTF-8 holding only characters XML
// 1.0 can carry.
#pragma once

#include <string>
#include <string_view>

namespace kv::report {

// Malformed UTF-8 becomes U+FFFD; characters XML cannot carry (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) are
// dropped.
std::string XmlSafeText(std::string_view text);
// Whether XmlSafeText would leave the text as it is.
bool IsXmlSafeText(std::string_view text);

}  // namespace kv::report
