/*
 * Walks UTF-8 text letter by letter, either to keep what XML 1.0 can hold or to report what it
 * cannot. XmlLetterAt decides for both walks: its result says how many bytes to keep and its step
 * how far to advance, so a refused letter is skipped whole. The warning only formats losses its
 * caller has already gathered.
 */
#include "platform/xml/xml_characters.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/text/utf8_letters.h"

namespace kv::xml {

size_t XmlLetterAt(std::string_view text, size_t at, size_t* step) {
  char32_t code = 0;
  const size_t length = kv::text::DecodeLetter(text, at, &code);
  // The step is at least 1 even where nothing decodes; with 0 the loops below would never end.
  if (step != nullptr) *step = length == 0 ? 1 : length;
  if (length == 0) return 0;
  if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D ? 1 : 0;
  return code == 0xFFFE || code == 0xFFFF ? 0 : length;
}

std::string XmlHoldable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0, step = 1; at < text.size(); at += step)
    if (const size_t length = XmlLetterAt(text, at, &step); length != 0) out.append(text.substr(at, length));
  return out;
}

std::string XmlLostLetters(std::string_view text) {
  std::vector<std::string> lost;
  // The bytes 'a', 1B, 'b', 1B, FF give "U+001B, the byte 0xFF": the second 1B is already listed.
  for (size_t at = 0, step = 1; at < text.size(); at += step) {
    if (XmlLetterAt(text, at, &step) != 0) continue;
    // A character by its code (a control U+001B, the noncharacter U+FFFE),
    // as a user is shown one everywhere; a byte that is no UTF-8 by its
    // value.
    char32_t code = 0;
    char part[16];
    std::string shown;
    if (kv::text::DecodeLetter(text, at, &code) != 0) {
      std::snprintf(part, sizeof part, "U+%04X", static_cast<unsigned>(code));
      shown = part;
    } else {
      // Without the inner cast a signed char would be sign-extended, and the byte FC would print
      // as FFFFFFFC.
      std::snprintf(part, sizeof part, "%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
      shown = std::string("the byte 0x") + part;
    }
    if (std::find(lost.begin(), lost.end(), shown) == lost.end()) lost.push_back(shown);
  }
  std::string said;
  for (size_t i = 0; i < lost.size(); ++i) said += (i == 0 ? "" : ", ") + lost[i];
  return said;
}

std::string XmlLostTextsWarning(std::string_view file, const std::vector<XmlLostText>& texts) {
  constexpr size_t kShown = 5, kShownBytes = 120;
  std::string said = "characters " + std::string(file) + " cannot hold were left out of " +
                     std::to_string(texts.size()) + (texts.size() == 1 ? " text: " : " texts: ");
  for (size_t i = 0; i < texts.size() && i < kShown; ++i)
    said += (i == 0 ? "" : ", ") + texts[i].where + " '" + kv::text::CutWithMark(texts[i].written, kShownBytes, "...") +
            "' (without " + texts[i].lost + ")";
  // With 7 texts the count says 7, five are named and this mark stands for the other two.
  if (texts.size() > kShown) said += ", ...";
  return said;
}

}  // namespace kv::xml
