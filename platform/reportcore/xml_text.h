// Texts on their way into a report's XML: what XML 1.0 holds of them, as
// platform/xml/xml_characters says for every file of the system, and the
// texts of a report item that lost something on the way, for the item's
// warning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/log_stream.h"
#include "platform/xml/xml_characters.h"

namespace kv::report {

// The text without what XML cannot hold (control characters other than
// tab, line feed and carriage return; U+FFFE, U+FFFF; bytes that are no
// UTF-8).
std::string XmlSafeText(std::string_view text);
// Whether XmlSafeText would leave the text as it is.
bool IsXmlSafeText(std::string_view text);

// The user's texts of one report item (names, notes, titles) that lost
// characters on their way into the report. A report keeps its texts as
// XML does; the user is told which of them read otherwise there, in one
// warning of the item, in the words every export of the system uses.
class LostTexts {
 public:
  // The text as the report holds it; when that is not the text itself,
  // what it lost is noted under `where` ("Point Summary Report Name").
  std::string Kept(std::string_view where, std::string_view text);

  bool Empty() const { return texts_.empty(); }
  const std::vector<kv::xml::XmlLostText>& Texts() const { return texts_; }
  // "characters a report cannot hold were left out of 2 texts: ..."; empty
  // when nothing was lost.
  std::string Warning() const;
  // The warning as a line of kind kLogWarning on `log`, when there is one.
  void Tell(const TComLogStream& log) const;

 private:
  std::vector<kv::xml::XmlLostText> texts_;
};

}  // namespace kv::report
