/*
 * Pins down how angles are split into degrees, minutes and seconds, written as text, read back and
 * turned into quadrant bearings. Angles go into the splitting and formatting functions as seconds,
 * while ParseAngleText gives degrees. Most tests walk a table and print the input with a failure,
 * so the broken row can be found.
 */
#include <gtest/gtest.h>

#include "framework/numbers/angle_text.h"
#include "framework/numbers/number_locale.h"

namespace {

constexpr double kSecondsPerDegree = 3600;

// Rounding comes before splitting, so a carry runs through all parts: 3599.9996 at three places is
// 3600.000, which gives 1 degree and no minutes or seconds. The last row shows that `negative`
// follows the input even when every part rounds to 0.
TEST(SplitSeconds, RoundsAndCarries) {
  struct Case {
    double value;
    int decimals;
    bool negative;
    int degrees;
    int minutes;
    double seconds;
  };
  const Case cases[] = {
      {3599.9996, 3, false, 1, 0, 0},
      {45 * 3600 + 30 * 60 + 15.5, 2, false, 45, 30, 15.5},
      {-(12 * 3600 + 59 * 60 + 59.6), 0, true, 13, 0, 0},
      {59.4, 0, false, 0, 0, 59},
      {0, 3, false, 0, 0, 0},
      {-0.0001, 2, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const DmsParts parts = SplitSeconds(c.value, c.decimals);
    EXPECT_EQ(parts.negative, c.negative) << c.value;
    EXPECT_EQ(parts.degrees, c.degrees) << c.value;
    EXPECT_EQ(parts.minutes, c.minutes) << c.value;
    EXPECT_NEAR(parts.seconds, c.seconds, 1e-9) << c.value;
  }
}

// Unlike the `negative` flag of SplitSeconds, the written minus depends on the rounded text:
// -0.001 at two places loses it, -0.01 keeps it. With the flag argument false, a negative angle is
// written without its sign.
TEST(FormatDmsText, PadsMinutesAndSecondsAndSignsOnlyNonZero) {
  EXPECT_EQ(FormatDmsText(-(1 * 3600 + 2 * 60 + 3.25), "d", "m", "s", ",", true, 2), "-1d02m03,25s");
  EXPECT_EQ(FormatDmsText(-(1 * 3600 + 2 * 60 + 3.25), "d", "m", "s", ",", false, 2), "1d02m03,25s");
  EXPECT_EQ(FormatDmsText(-0.001, "d", "m", "s", ".", true, 2), "0d00m00.00s");
  EXPECT_EQ(FormatDmsText(-0.01, "d", "m", "s", ".", true, 2), "-0d00m00.01s");
  EXPECT_EQ(FormatDmsText(3599.9996, "d", "m", "s", ".", false, 3), "1d00m00.000s");
}

TEST(FormatAngleText, UsesDegreeSignQuotesAndUserSeparator) {
  const YString& dot = GetDecimalSeparator();
  // The expected text is built with the current separator, so the test holds under any regional
  // setting. The literals are split after \xB0 because a hex escape would otherwise swallow the
  // digits that follow.
  EXPECT_EQ(FormatAngleText(45 * kSecondsPerDegree + 30 * 60 + 15.5, false, 2),
            "45\xC2\xB0" "30'15" + dot + "50\"");
  EXPECT_EQ(FormatAngleText(-0.0004, true, 2), "0\xC2\xB0" "00'00" + dot + "00\"");
}

TEST(ParseAngleText, ReadsDegreesMinutesSecondsAndFraction) {
  struct Case {
    const char* text;
    bool parses;
    double degrees;
  };
  // Minutes and seconds of 60 are refused, not carried. A field takes at most two digits after the
  // degrees, so "12 345" is 34 minutes and 5 seconds, and a fourth group is the fraction of the
  // seconds. A letter before the number is skipped, while one after it ends the reading.
  const Case cases[] = {
      {"12 60 00", false, 0},
      {"12 30 60", false, 0},
      {"12\xC2\xB0" "30'15.5\"", true, 12 + (30 + 15.5 / 60) / 60},
      {"S 12 30", true, 12.5},
      {"12 345", true, 12 + (34 + 5.0 / 60) / 60},
      {"-12 30", true, -12.5},
      {"- 12 30", true, -(12 + 30.0 / 60) / 60},  // the minus stands before empty degrees
      {"12N30", true, 12},
      {"12\xC3\xA9" "30", true, 12},  // a non-ASCII letter ends the angle too
      {"no digits", false, 0},
      {"", false, 0},
      {"7", true, 7},
      {"1 2 3 456", true, 1 + (2 + (3 + 0.456) / 60) / 60},
  };
  for (const Case& c : cases) {
    double degrees = -99;
    EXPECT_EQ(ParseAngleText(c.text, degrees), c.parses) << c.text;
    if (c.parses) {
      EXPECT_NEAR(degrees, c.degrees, 1e-12) << c.text;
    }
    EXPECT_EQ(IsAngleText(c.text), c.parses) << c.text;
  }
  // A failed parse overwrites the result with 0, so the caller's old value does not survive.
  double degrees = -99;
  EXPECT_FALSE(ParseAngleText("none", degrees));
  EXPECT_EQ(degrees, 0);
}

TEST(ParseAngleText, EndIsWhereReadingStopped) {
  double degrees = 0;
  size_t end = 0;
  ASSERT_TRUE(ParseAngleText("x 12 30 N", degrees, &end));
  // Offsets count bytes, so the degree sign in the next text takes two.
  EXPECT_EQ(end, 8u);  // at the letter that ended the angle
  ASSERT_TRUE(ParseAngleText("12\xC2\xB0" "30'15.5\"", degrees, &end));
  EXPECT_EQ(end, 11u);  // after the fraction, before the closing quote
}

TEST(BearingToQuadrant, QuadrantsAndLetters) {
  struct Case {
    double bearing;
    char ns;
    char ew;
    double angle;
  };
  // Angles are measured from north or south: 135 gives 180 - 135 = 45 and 300 gives 360 - 300 =
  // 60. One turn is added to a negative bearing, so -400 becomes -40, still out of range and
  // without letters.
  const Case cases[] = {
      {-30, 'N', 'W', 30}, {0, 'N', 'E', 0},    {90, 'N', 'E', 90},  {135, 'S', 'E', 45},
      {180, 'S', 'E', 0},  {200, 'S', 'W', 20}, {300, 'N', 'W', 60}, {360, 'N', 'W', 0},
      {400, '-', '-', 400}, {-400, '-', '-', -40},
  };
  for (const Case& c : cases) {
    char ns = '-';
    char ew = '-';
    EXPECT_DOUBLE_EQ(BearingToQuadrant(c.bearing, &ns, &ew), c.angle) << c.bearing;
    EXPECT_EQ(ns, c.ns) << c.bearing;
    EXPECT_EQ(ew, c.ew) << c.bearing;
  }
  EXPECT_DOUBLE_EQ(BearingToQuadrant(135), 45);  // letters not asked for
}

}  // namespace
