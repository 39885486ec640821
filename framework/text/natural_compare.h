// Text order in which embedded numbers sort by value: P2 before P10.
#pragma once

#include <cstdint>

// Negative when `left` sorts first, 0 when equal, positive otherwise. Runs
// of up to seven digits compare by value; where the texts differ otherwise,
// the rest of both texts decides by byte order (ASCII letters folded to
// lower case with `ignore_case`). A null text sorts before any other.
int32_t CompareNatural(const char* left, const char* right, bool ignore_case);

// -1 when `a` is less than `b`, 1 when it is greater, else 0: the three-way
// answer sort callbacks give, without the overflow of a subtraction.
constexpr int32_t CompareInts(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }
