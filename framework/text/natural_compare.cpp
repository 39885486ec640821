#include "framework/text/natural_compare.h"

namespace {

constexpr int kMaxRunDigits = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// The texts are UTF-8; comparing their bytes as unsigned values orders
// them by code point, the same as the C locale's collation.
int32_t CompareBytes(const char* a, const char* b, bool ignore_case) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ignore_case) {
      ca = Lower(ca);
      cb = Lower(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int DigitRun(const char* p) {
  int n = 0;
  while (n < kMaxRunDigits && IsDigit(p[n])) ++n;
  return n;
}

uint32_t RunValue(const char* p, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) value = value * 10 + static_cast<uint32_t>(p[i] - '0');
  return value;
}

}  // namespace

int32_t CompareNatural(const char* left, const char* right, bool ignore_case) {
  if (left == nullptr && right == nullptr) return 0;
  if (left == nullptr) return -1;
  if (right == nullptr) return 1;

  const char* l = left;
  const char* r = right;
  while (*l != '\0' || *r != '\0') {
    if (*l == '\0') return -1;
    if (*r == '\0') return 1;
    const int dl = DigitRun(l);
    const int dr = DigitRun(r);
    if (dl > 0 && dr > 0) {
      // Seven digits at most: the runs fit a signed 32-bit value.
      const int32_t by_value = CompareInts(static_cast<int32_t>(RunValue(l, dl)), static_cast<int32_t>(RunValue(r, dr)));
      if (by_value != 0) return by_value;
      // Same value written with other leading zeros.
      if (dl != dr) return CompareBytes(l, r, ignore_case);
      l += dl;
      r += dr;
      continue;
    }
    if (dl > 0) return -1;
    if (dr > 0) return 1;
    const unsigned char cl = static_cast<unsigned char>(*l);
    const unsigned char cr = static_cast<unsigned char>(*r);
    if (ignore_case ? Lower(cl) != Lower(cr) : cl != cr) return CompareBytes(l, r, ignore_case);
    ++l;
    ++r;
  }
  return 0;
}
