/*
 * Decodes, writes, counts and cuts UTF-8 text, with DecodeLetter as the single judge of which
 * bytes form a letter. LetterStep turns its 0 for a stray byte into a step of 1, and counting and
 * cutting walk forward by those steps, so they agree on the boundaries. CutToBytes and
 * CutToLetters return views into the caller's text, which must outlive them, while CutWithMark
 * returns a string of its own.
 */
#include "platform/text/utf8_letters.h"

namespace kv::text {

size_t DecodeLetter(std::string_view text, size_t at, char32_t* code) {
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    if (code) *code = lead;
    return 1;
  }
  // The lead byte gives the length and the range the second byte must fall
  // in: that range is what keeps out long forms (E0 80..9F, F0 80..8F), the
  // halves of UTF-16 pairs (ED A0..BF) and values past U+10FFFF (F4 90..).
  size_t length = 0;
  // The lead byte supplies the top bits and each continuation byte adds six: C3 A4 starts as 3 and
  // becomes 3 * 64 + 0x24 = 0xE4, the letter ä.
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The offset is below the size here, so the subtraction cannot wrap.
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < low || next > high) return 0;
    // The narrowed range holds for the second byte only. In E0 A0 80 the last byte lies below A0
    // and would be refused without this reset.
    low = 0x80, high = 0xBF;
    value = (value << 6) | (next & 0x3F);
  }
  if (code) *code = value;
  return length;
}

size_t LetterStep(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const size_t length = DecodeLetter(text, at);
  return length == 0 ? 1 : length;
}

void AppendLetter(std::string& out, char32_t code) {
  // Replacing comes before the length is chosen, so the branches below see only values that fit in
  // one to four bytes.
  if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) code = kReplacementLetter;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

size_t FindInvalidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    // ASCII needs no decoding, and most text is mostly ASCII.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t length = DecodeLetter(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

size_t CountLetters(std::string_view text) {
  size_t letters = 0;
  for (size_t at = 0; at < text.size(); at += LetterStep(text, at)) ++letters;
  return letters;
}

std::string_view CutToBytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = 0;
  // With three-byte letters and a bound of 5, the walk stops at 3, because 3 + 3 exceeds the
  // bound.
  for (size_t step; (step = LetterStep(text, end)) != 0 && end + step <= max_bytes;) end += step;
  return text.substr(0, end);
}

std::string_view CutToLetters(std::string_view text, size_t max_letters) {
  size_t end = 0;
  for (size_t n = 0; n < max_letters && end < text.size(); ++n) end += LetterStep(text, end);
  return text.substr(0, end);
}

std::string CutWithMark(std::string_view text, size_t max_bytes, std::string_view mark) {
  if (text.size() <= max_bytes) return std::string(text);
  // Returning when the mark fills the bound also keeps the unsigned subtraction below from
  // wrapping around.
  if (mark.size() >= max_bytes) return std::string(CutToBytes(mark, max_bytes));
  std::string cut(CutToBytes(text, max_bytes - mark.size()));
  cut += mark;
  return cut;
}

}  // namespace kv::text
