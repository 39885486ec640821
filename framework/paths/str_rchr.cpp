#include "framework/paths/str_rchr.h"

#include <cstring>
#include <string_view>

#include "platform/text/utf8_letters.h"

namespace {

bool IsDoubleByteLead(unsigned char b, uint32_t codePage) {
  switch (codePage) {
    case kCodePageShiftJis:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case kCodePageGbk:
    case kCodePageKorean:
    case kCodePageBig5:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// Bytes taken by the character that starts at p (never past the terminating
// zero, so a string cut inside a character is still read safely).
int CharacterLength(const unsigned char* p, uint32_t codePage) {
  if (codePage == kCodePageUtf8) {
    // No letter holds a zero byte, so looking no further than it is enough.
    const char* at = reinterpret_cast<const char*>(p);
    return static_cast<int>(kv::text::LetterStep(std::string_view(at, strnlen(at, 4)), 0));
  }
  if (IsDoubleByteLead(*p, codePage) && p[1] != 0) return 2;
  return 1;
}

}  // namespace

const char* StrRChr(const char* text, uint32_t character, uint32_t codePage) {
  if (text == nullptr) return nullptr;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* last = nullptr;
  while (*p != 0) {
    const int n = CharacterLength(p, codePage);
    uint32_t value = *p;
    if (n == 2 && codePage != kCodePageUtf8) value = (uint32_t{p[0]} << 8) | p[1];
    if (n == 1 || codePage != kCodePageUtf8) {
      if (value == character) last = p;
    }
    p += n;
  }
  return reinterpret_cast<const char*>(last);
}

