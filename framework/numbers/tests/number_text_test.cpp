/*
 * Covers the typing checks, the formatting and parsing of numbers, the rounding helpers and the
 * hex dump. Tests that pass a separator do not depend on the regional settings; those for the
 * short forms build their expectation from GetDecimalSeparator or use a comma, which is accepted
 * under each setting. One test formats from several threads at once, because the formatter is used
 * on worker threads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>
#include <vector>

#include "framework/numbers/number_locale.h"
#include "framework/numbers/number_text.h"

namespace {

TEST(CheckRealNumberText, FollowsTheTypingRules) {
  struct Case {
    const char* text;
    bool allow_negative;
    bool allow_exponent;
    bool passes;
  };
  // The pairs differ in one rule at a time. "1e-5" passes without allow_negative because its minus
  // belongs to the exponent, while "1 -2" fails because characters already stand before the minus.
  // "E5" passes, as the check asks for no digit before the exponent.
  const Case cases[] = {
      {"", false, false, true},        {"   \t", false, false, true},
      {"1e-5", false, true, true},     {"1e-5", true, false, false},
      {"-1", false, false, false},     {"-1", true, false, true},
      {"+1", false, false, true},      {"1+", true, true, false},
      {"1.2.3", true, true, false},    {"1,2.3", true, true, false},
      {"1e5e2", true, true, false},    {"1e5.2", true, true, false},
      {"1 -2", true, true, false},     {"1 2", true, true, true},
      {"  -3,5", true, true, true},    {"3x", true, true, false},
      {"E5", true, true, true},        {"1e+5", true, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckRealNumberText(c.text, c.allow_negative, c.allow_exponent, "."), c.passes) << '"' << c.text << '"';
}

TEST(CheckRealNumberText, UserSeparatorOfSeveralCharactersCountsOnce) {
  EXPECT_TRUE(CheckRealNumberText("3::5", false, false, "::"));
  // The user's separator and '.' share one count, so this text has two.
  EXPECT_FALSE(CheckRealNumberText("3::5.1", false, false, "::"));
  EXPECT_FALSE(CheckRealNumberText("3:5", false, false, "::"));
  // A multibyte separator (U+066B) is stepped over whole.
  EXPECT_TRUE(CheckRealNumberText("3\xD9\xAB" "5", false, false, "\xD9\xAB"));
}

TEST(IsRealNumberText, NeedsADigit) {
  EXPECT_FALSE(IsRealNumberText("", true));
  EXPECT_FALSE(IsRealNumberText("  ", true));
  // Sign and separator alone satisfy the typing rules; only the digit test refuses them.
  EXPECT_FALSE(IsRealNumberText("-.", true));
  EXPECT_TRUE(IsRealNumberText(" 1e-5", false));
  EXPECT_FALSE(IsRealNumberText("-1", false));
}

TEST(IsIntegerText, DigitsAfterLeadingBlanksOnly) {
  struct Case {
    const char* text;
    bool allow_negative;
    bool passes;
  };
  // Blanks are skipped only in front, so "42 " fails, and a plus is refused even where a minus is
  // allowed. Empty and blank texts pass, so a caller that needs a number must test for a digit
  // itself.
  const Case cases[] = {
      {nullptr, true, false}, {"", false, true},    {"  ", false, true},   {" 42", false, true},
      {"42 ", false, false},  {"-42", false, false}, {"-42", true, true},  {"4-2", true, false},
      {"1.0", true, false},   {"\t7", false, true},  {"+7", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsIntegerText(c.text, c.allow_negative), c.passes) << (c.text ? c.text : "(null)");
}

TEST(FormatFixed, RoundsPadsAndSignsAsWritten) {
  struct Case {
    double value;
    int decimals;
    const char* separator;
    bool trim;
    const char* text;
  };
  // Worth tracing: -0.006 at two places rounds to a non-zero digit and keeps its minus, unlike
  // -0.004. Negative decimals round left of the point, so -1234.5 at -2 gives "-1200" with no
  // separator. Trimming 100 at two places removes the fraction and the separator but not the
  // integer zeros.
  const Case cases[] = {
      {3.14159, 2, ",", false, "3,14"},   {0.25, 2, ".", false, "0.25"},     {-0.004, 2, ".", false, "0.00"},
      {-0.004, 2, ".", true, "0"},        {12.5, 3, ".", true, "12.5"},      {12, 2, ".", true, "12"},
      {7, 0, ".", false, "7"},            {100, 2, ".", true, "100"},        {100, 0, ".", true, "100"},
      {0, 3, ".", false, "0.000"},        {-2.5, 1, ".", false, "-2.5"},     {0.004, 2, ".", false, "0.00"},
      {-0.006, 2, ".", false, "-0.01"},   {0.05, 3, ".", false, "0.050"},    {1.005, 1, "::", false, "1::0"},
      {123456.789, 2, ",", false, "123456,79"}, {1e20, 1, ".", false, "100000000000000000000.0"},
      {-1234.5, -2, ".", false, "-1200"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.decimals, c.separator, c.trim), c.text) << c.value << " / " << c.decimals;
}

TEST(FormatFixed, NoMinusBeforeAZeroResultAndSaneTextForNonNumbers) {
  EXPECT_EQ(FormatFixed(-0.0, 2, ".", false), "0.00");
  EXPECT_EQ(FormatFixed(-1e-300, 5, ".", true), "0");
  EXPECT_EQ(FormatFixed(std::nan(""), 2, ".", false), "nan");
  EXPECT_EQ(FormatFixed(-INFINITY, 2, ".", false), "-inf");
  // Extreme values and precisions stay within the conversion buffer.
  EXPECT_EQ(FormatFixed(1e308, 2, ".", true).size(), 309u);
  // The precision is clamped to 340 places, so the text is long but bounded; only its start is
  // compared.
  EXPECT_EQ(FormatFixed(0.5, INT_MAX, ".", false).substr(0, 4), "0.50");
}

TEST(FormatFixed, GivesTheSameTextOnManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread, so the threads share no element, and the expectations run on the main
  // thread after the joins.
  std::vector<int> wrong(8, 0);
  for (size_t t = 0; t < wrong.size(); ++t)
    threads.emplace_back([&wrong, t] {
      // Each thread formats a different number, so digits leaking from one to another would show.
      // The fraction .125 is exact in binary, which leaves no rounding in doubt.
      const double value = 1000.0 + static_cast<double>(t) + 0.125;
      const YString expected = FormatFixed(value, 3, ".", false);
      for (int i = 0; i < 2000; ++i)
        if (FormatFixed(value, 3, ".", false) != expected) ++wrong[t];
      // Checked against a text built without FormatFixed, since a result that is wrong every time
      // would still equal itself.
      if (expected != std::to_string(1000 + t) + ".125") ++wrong[t];
    });
  for (auto& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST(FormatDouble, UsesTheUserSeparator) {
  EXPECT_EQ(FormatDouble(3.25, 2, false), "3" + GetDecimalSeparator() + "25");
  EXPECT_EQ(FormatDouble(3, 2, true), "3");
}

TEST(ParseDouble, ReadsDotCommaAndTheUserSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    double value;
  };
  // Every ',' becomes '.', so "1,234.5" turns into "1.234.5" and reading ends at the second point.
  // "  -2.5e2x" ends at the 'x' with -250. An empty separator matches nowhere, which leaves "7" as
  // it is.
  const Case cases[] = {
      {"3,5", ",", 3.5},   {"3.5", ",", 3.5},       {"abc", ",", 0},      {"", ",", 0},
      {"1,234.5", ".", 1.234}, {"  -2.5e2x", ".", -250}, {"3::5", "::", 3.5}, {"7", "", 7},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseDouble(c.text, c.separator), c.value) << c.text;
  EXPECT_DOUBLE_EQ(ParseDouble("3,5"), 3.5);  // with whatever the user has
}

TEST(NumericHelpers, IntPowerAndRoundingHalf) {
  EXPECT_DOUBLE_EQ(IntPower(2, -3), 0.125);
  EXPECT_DOUBLE_EQ(IntPower(0, 0), 1);
  EXPECT_DOUBLE_EQ(IntPower(3, 5), 243);
  EXPECT_DOUBLE_EQ(IntPower(-2, 3), -8);
  // The magnitude of INT32_MIN does not fit an int32_t, so this covers the unsigned negation in
  // IntPower.
  EXPECT_DOUBLE_EQ(IntPower(1, INT32_MIN), 1);
  EXPECT_DOUBLE_EQ(AddRoundingHalf(1, 2), 1.005);
  EXPECT_DOUBLE_EQ(AddRoundingHalf(-1, 0), -1.5);
  // Zero is not greater than 0, so it takes the subtracting branch.
  EXPECT_DOUBLE_EQ(AddRoundingHalf(0, 1), -0.05);
}

TEST(FormatHexBytes, PairsSeparatedByOneBlank) {
  // 0x00 shows that leading zeros are kept, and 0xAB that a byte above 0x7F is not taken as
  // negative.
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F, 0x10};
  EXPECT_EQ(FormatHexBytes(bytes, 4), "00 AB 7F 10");
  EXPECT_EQ(FormatHexBytes(bytes, 1), "00");
  EXPECT_EQ(FormatHexBytes(bytes, 0), "");
}

}  // namespace
