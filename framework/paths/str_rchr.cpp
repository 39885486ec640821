#include "framework/paths/str_rchr.h"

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
    int want = 1;
    if (*p >= 0xF0 && *p <= 0xF4) want = 4;
    else if (*p >= 0xE0) want = 3;
    else if (*p >= 0xC2 && *p <= 0xDF) want = 2;
    int n = 1;
    while (n < want && (p[n] & 0xC0) == 0x80) ++n;
    return n;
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

