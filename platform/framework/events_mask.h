// The set of event codes that changed an object: six 32-bit words, bit j of
// word i standing for code 32*i + j - 7, so codes -7 to 184.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

class TEventsMask {
 public:
  static constexpr int32_t kLowestCode = -7;
  static constexpr int32_t kHighestCode = 184;

  TEventsMask() = default;
  TEventsMask(std::initializer_list<int32_t> codes) {
    for (int32_t c : codes) Add(c);
  }
  TEventsMask(const int32_t* codes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) Add(codes[i]);
  }

  static bool InRange(int32_t code) { return code >= kLowestCode && code <= kHighestCode; }
  // Codes outside the range are not kept.
  void Add(int32_t code) {
    if (!InRange(code)) return;
    uint32_t bit = static_cast<uint32_t>(code - kLowestCode);
    words_[bit / 32] |= 1u << (bit % 32);
  }
  bool IsEvent(int32_t code) const {
    if (!InRange(code)) return false;
    uint32_t bit = static_cast<uint32_t>(code - kLowestCode);
    return (words_[bit / 32] >> (bit % 32)) & 1u;
  }
  bool IsEmpty() const {
    for (uint32_t w : words_)
      if (w != 0) return false;
    return true;
  }
  // Any code in common.
  bool operator&(const TEventsMask& o) const {
    for (int i = 0; i < 6; ++i)
      if (words_[i] & o.words_[i]) return true;
    return false;
  }
  TEventsMask& operator|=(const TEventsMask& o) {
    for (int i = 0; i < 6; ++i) words_[i] |= o.words_[i];
    return *this;
  }
  friend TEventsMask operator|(TEventsMask a, const TEventsMask& b) { return a |= b; }
  friend bool operator==(const TEventsMask&, const TEventsMask&) = default;

  uint32_t Word(int i) const { return words_[i]; }
  void SetWord(int i, uint32_t w) { words_[i] = w; }

 private:
  std::array<uint32_t, 6> words_{};
};
static_assert(sizeof(TEventsMask) == 24);
