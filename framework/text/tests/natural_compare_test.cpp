#include <gtest/gtest.h>

#include <cstdint>

#include "framework/text/natural_compare.h"

namespace {

int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(CompareNatural, OrdersTextsWithNumbersByValue) {
  struct Case {
    const char* left;
    const char* right;
    bool ignore_case;
    int expected;
  } cases[] = {
      {"P2", "P10", false, -1},
      {"P10", "P9", false, 1},
      {"P10", "P10", false, 0},
      {"A01", "A1", false, -1},           // same value, other length: plain order of "01" and "1"
      {"A1", "A01", false, 1},
      {"12345671", "12345679", false, -1},  // seven digits agree, the eighth is a new run
      {"12345679", "12345678", false, 1},
      {"2A", "A", false, -1},             // the side at a digit sorts first
      {"A", "2A", false, 1},
      {"pt5", "PT5", true, 0},
      {"pt5", "PT5", false, 1},           // "p" after "P" in byte order
      {"Pt10", "pT9", true, 1},
      {"Pa", "pB", true, -1},
      {"abc", "abcd", false, -1},
      {"abcd", "abc", false, 1},
      {"", "", false, 0},
      {"", "a", false, -1},
      {"x9y", "x9z", false, -1},
      {"\xC3\xA4" "1", "\xC3\xA4" "2", false, -1},  // UTF-8 letters before numbers
      {"a", "\xC3\xA4", false, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Sign(CompareNatural(c.left, c.right, c.ignore_case)), c.expected)
        << '"' << c.left << "\" vs \"" << c.right << "\" ignore_case=" << c.ignore_case;
}

TEST(CompareNatural, NullTextsSortFirst) {
  EXPECT_EQ(CompareNatural(nullptr, nullptr, false), 0);
  EXPECT_LT(CompareNatural(nullptr, "", false), 0);
  EXPECT_GT(CompareNatural("", nullptr, true), 0);
}

}  // namespace

TEST(CompareInts, AnswersTheSignWithoutOverflow) {
  EXPECT_EQ(CompareInts(1, 2), -1);
  EXPECT_EQ(CompareInts(2, 1), 1);
  EXPECT_EQ(CompareInts(7, 7), 0);
  EXPECT_EQ(CompareInts(INT32_MIN, INT32_MAX), -1) << "a subtraction would overflow";
  EXPECT_EQ(CompareInts(INT32_MAX, INT32_MIN), 1);
}
