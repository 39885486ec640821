/*
 * Runs tables of short texts through the number readers of the sheet parser and compares validity
 * flag, value and decimal count. For plain numbers the value and count are compared even when the
 * text is invalid, so what a failed read leaves behind is fixed too; for angles they matter only
 * when the read is valid. Each failure in a table prints the row's text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "sidemodules/sheetparser/number_text.h"
#include "sidemodules/sheetparser/tests/parser_test_support.h"

namespace {

using sheetparser::PrecisionOfDecimals;
using sheetparser::ReadDmsAngle;
using sheetparser::ReadPlainNumber;
using sheetparser_test::Dms;

struct PlainCase {
  std::string_view text;
  bool valid;
  double value;
  int decimals;
};

TEST(PlainNumberText, ReadsTheLongestNumberRunAndCountsItsDecimals) {
  // An invalid text can still give a value: "12-4" yields 12. In "1.2.3" the run takes in both
  // dots, the value stops at 1.2, and the count equals the 3 characters after the first dot.
  const PlainCase cases[] = {
      {"   1096038.029 m", true, 1096038.029, 3},
      {"-4831300.786", true, -4831300.786, 3},
      {"+12.5 rest", true, 12.5, 1},
      {"95 m", true, 95.0, 0},
      {"95. m", true, 95.0, 0},
      {"-", false, 0.0, 0},
      {".", false, 0.0, 0},
      {"", false, 0.0, 0},
      {"   ", false, 0.0, 0},
      {"(meters)", false, 0.0, 0},
      {"1.2.3", false, 1.2, 3},
      {"12-4", false, 12.0, 0},
      {"\t5", false, 0.0, 0},  // only the space is a blank
  };
  for (const PlainCase& c : cases) {
    auto number = ReadPlainNumber(c.text);
    EXPECT_EQ(number.valid, c.valid) << c.text;
    EXPECT_DOUBLE_EQ(number.value, c.value) << c.text;
    EXPECT_EQ(number.decimals, c.decimals) << c.text;
  }
}

struct AngleCase {
  std::string_view text;
  bool valid;
  double value;
  int decimals;
};

TEST(DmsAngleText, ReadsDegreesMinutesSecondsInRadians) {
  const AngleCase cases[] = {
      {"39 08 00.29976 N", true, Dms(39, 8, 0.29976), 5},
      {"  077 13 05.22836 W", true, Dms(77, 13, 5.22836), 5},
      {"39 05 12.34567(N)    077", true, Dms(39, 5, 12.34567), 5},
      {"-33 52 07.1", true, -Dms(33, 52, 7.1), 1},
      // The sign of a zero degree value must survive.
      {"-0 30 00.0", true, -Dms(0, 30, 0), 1},
      {"10 20 30", true, Dms(10, 20, 30), 0},
      {"39 08", false, Dms(39, 8, 0), 0},
      {"39", false, Dms(39, 0, 0), 0},
      {"", false, 0.0, 0},
      {"39(N) 077 09 12.3", false, 0.0, 0},  // minutes would come from the next field
      {"39 -08 00.1", false, 0.0, 0},
  };
  for (const AngleCase& c : cases) {
    auto angle = ReadDmsAngle(c.text);
    EXPECT_EQ(angle.valid, c.valid) << c.text;
    if (c.valid) {
      // Near 1.35 radians doubles lie 2.2e-16 apart, so this allows about four steps of rounding.
      EXPECT_NEAR(angle.value, c.value, 1e-15) << c.text;
      EXPECT_EQ(angle.decimals, c.decimals) << c.text;
    }
  }
}

// The expected values follow 5 * 10^-decimals, and a negative count gives the same as 0.
TEST(DecimalPrecision, IsHalfAUnitOfTheLastDigit) {
  EXPECT_DOUBLE_EQ(PrecisionOfDecimals(0), 5.0);
  EXPECT_DOUBLE_EQ(PrecisionOfDecimals(-2), 5.0);
  EXPECT_NEAR(PrecisionOfDecimals(3), 0.005, 1e-15);
  EXPECT_NEAR(PrecisionOfDecimals(5), 5e-5, 1e-17);
}

}  // namespace
