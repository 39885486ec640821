// Texts on their way into XML: valid UTF-8 holding only characters XML
// 1.0 can carry.
#pragma once

#include <libxml/xmlerror.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kv::report {

// Malformed UTF-8 becomes U+FFFD; characters XML cannot carry (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) are
// dropped.
std::string XmlSafeText(std::string_view text);
// Whether XmlSafeText would leave the text as it is.
bool IsXmlSafeText(std::string_view text);

// Appends code point `c` in UTF-8.
void AppendUtf8(std::string& out, uint32_t c);

// Keeps libxml2's messages of this thread off the terminal while it lives
// (the callers answer failure codes), then puts the handler back.
class QuietXmlErrors {
 public:
  QuietXmlErrors();
  ~QuietXmlErrors();
  QuietXmlErrors(const QuietXmlErrors&) = delete;
  QuietXmlErrors& operator=(const QuietXmlErrors&) = delete;

 private:
  xmlGenericErrorFunc handler_;
  void* context_;
  xmlStructuredErrorFunc structured_;
  void* structured_context_;
};

}  // namespace kv::report
