/*
 * Tests texts letter by letter against what XML can hold and copies those that pass unchanged.
 * Otherwise the reduced text is returned, and LostTexts also notes it for one later warning.
 */
#include "platform/reportcore/xml_text.h"

namespace kv::report {

bool IsXmlSafeText(std::string_view text) {
  // XmlLetterAt sets the step, so the loop moves by whole letters, not bytes.
  for (size_t at = 0, step = 1; at < text.size(); at += step)
    if (kv::xml::XmlLetterAt(text, at, &step) == 0) return false;
  return true;
}

std::string XmlSafeText(std::string_view text) {
  return IsXmlSafeText(text) ? std::string(text) : kv::xml::XmlHoldable(text);
}

std::string LostTexts::Kept(std::string_view where, std::string_view text) {
  if (IsXmlSafeText(text)) return std::string(text);
  std::string kept = kv::xml::XmlHoldable(text);
  texts_.push_back({std::string(where), kept, kv::xml::XmlLostLetters(text)});
  return kept;
}

std::string LostTexts::Warning() const {
  return texts_.empty() ? std::string() : kv::xml::XmlLostTextsWarning("a report", texts_);
}

void LostTexts::Tell(const TComLogStream& log) const {
  if (!texts_.empty()) log.Message(Warning(), kLogWarning);
}

}  // namespace kv::report
