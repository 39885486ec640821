// The file's numbers are made with std::to_chars; files written before came
// from the C library's fixed-point conversion. Every byte must stay as it
// was, so the conversion that made them is kept here as the reference.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "exchangexml/exchange_xml_number.h"

namespace {

// The number as the file format first wrote it: fcvt_r (the C library's
// "%.*f" with the leading zeros of a number below 1 taken off and the
// decimal point returned apart), then padding, the separator and trimming.
std::string ReferenceText(double value, int decimals, std::string_view separator) {
  char buffer[400];
  int point = 0;
  int negative = 0;
  if (fcvt_r(std::fabs(value), decimals, &point, &negative, buffer, sizeof buffer) != 0) return "(fcvt_r failed)";
  std::string text = buffer;
  const bool all_zeros = text.find_first_not_of('0') == std::string::npos;
  if (point < 0) {
    text.insert(0, static_cast<size_t>(-point), '0');
    point = 0;
  }
  if (static_cast<size_t>(point) < text.size()) {
    text.insert(static_cast<size_t>(point), separator);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (text.ends_with(separator)) text.resize(text.size() - separator.size());
  }
  if (text.empty() || point == 0) text.insert(0, 1, '0');
  if (value < 0 && !all_zeros) text.insert(0, 1, '-');
  return text;
}

std::string Fast(double value, int decimals, std::string_view separator) {
  YString out = "<";  // appends, never replaces
  AppendFixedNumber(out, value, decimals, separator);
  return out.substr(1);
}

void ExpectSameText(double value, int decimals, std::string_view separator = ".") {
  EXPECT_EQ(Fast(value, decimals, separator), ReferenceText(value, decimals, separator))
      << "value " << std::hexfloat << value << std::defaultfloat << " (" << value << "), " << decimals << " decimals";
}

TEST(ExchangeXMLNumber, WritesTheFormatsExamples) {
  EXPECT_EQ(Fast(12.5, 10, "."), "12.5");
  EXPECT_EQ(Fast(3.0, 10, "."), "3");
  EXPECT_EQ(Fast(0.0, 10, "."), "0");
  EXPECT_EQ(Fast(-0.25, 10, ","), "-0,25");
  EXPECT_EQ(Fast(-0.00000000001, 10, "."), "0");
  // A 32-bit value prints the digits its nearest double has.
  EXPECT_EQ(Fast(0.0031f, 10, "."), "0.0031000001");
  EXPECT_EQ(Fast(-0.0, 10, "."), "0");
  EXPECT_EQ(Fast(9.99999999995, 10, "."), "10");
  EXPECT_EQ(Fast(0.5, 0, "."), "0");
  EXPECT_EQ(Fast(2.5, 0, "."), "2");
  EXPECT_EQ(Fast(47.123456789012345, 12, "\xD9\xAB"), "47\xD9\xAB" "123456789012");
}

TEST(ExchangeXMLNumber, WritesTheBytesOfTheCLibraryConversionForChosenValues) {
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 42.0, -7.0, 12.5, 3.0, -0.25, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, -2.0 / 3,
      // 32-bit values read from float properties (sigmas, DOPs).
      0.0031f, 0.1f, 0.2f, 1.1f, 3.3f, 0.25f, -0.75f, 1e-7f, 123.456f, 0.99999994f, FLT_MAX, FLT_MIN,
      // Rounding boundaries at 10 and 12 decimals, and exact halves.
      0.00000000005, 0.000000000049999, 0.00000000006, 0.0000000000500001, 9.99999999995, 9.99999999994999,
      0.99999999999, -0.99999999999, 0.999999999999, 1.00000000005, 2.00000000015, 0.5, 1.5, 2.5, 3.5, -2.5,
      0.125, 0.375, 0.0625, 1.0000000000005, 45.5000000000005, -122.2499999999995,
      // Tiny and huge.
      1e-11, -1e-11, 1e-300, -1e-300, DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e15, 1e16, 1e17,
      123456789012345678.0, 1e22, 1e23, 1e100, 1e300, -1e300, DBL_MAX, -DBL_MAX, 9007199254740992.0,
      9007199254740993.0, 4294967295.0, 2147483648.0, -2147483648.0,
      // Survey values: latitudes and longitudes in degrees, heights, vectors.
      45.50001, 45.500019999999999, -122.25001, 30.125, 100.5, -20.25, 3.125, 6378137.0, 4500000.123456789,
      57.29577951308232, 0.017453292519943295, 359.99999999999994, 1234567.8901234567};
  for (const double value : values)
    for (int decimals = 0; decimals <= kExchangeXMLMaxDecimals; ++decimals) ExpectSameText(value, decimals);
}

TEST(ExchangeXMLNumber, WritesTheBytesOfTheCLibraryConversionAcrossMagnitudes) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-20, 20);
  const int decimals_used[] = {0, 1, 2, 6, 10, 12, 17};
  for (int i = 0; i < 4000; ++i) {
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    if (i % 2 == 1) value = -value;
    const double narrow = static_cast<float>(value);
    // A value cut to few digits lands on or beside the rounding points.
    const double short_digits = std::round(value * 1e6) / 1e6 + (i % 3 == 0 ? 5e-11 : 0.0);
    for (const int decimals : decimals_used) {
      ExpectSameText(value, decimals);
      ExpectSameText(narrow, decimals);
      ExpectSameText(short_digits, decimals);
    }
  }
}

TEST(ExchangeXMLNumber, PutsTheSeparatorOfAnyLengthAtThePoint) {
  for (const std::string_view separator : {".", ",", "\xD9\xAB", "sep"}) {
    for (const double value : {0.0031f * 1.0, 12.5, -0.25, 1e-11, 3.0, 45.500019999999999, -1e22}) {
      ExpectSameText(value, 10, separator);
      ExpectSameText(value, 12, separator);
    }
  }
}

TEST(ExchangeXMLNumber, TakesDecimalsOutsideTheRangeAsItsNearestEnd) {
  EXPECT_EQ(Fast(1.25, -3, "."), Fast(1.25, 0, "."));
  EXPECT_EQ(Fast(1.0 / 3, 40, "."), Fast(1.0 / 3, kExchangeXMLMaxDecimals, "."));
  // The C library gives no more than 17 decimals either.
  EXPECT_EQ(Fast(1.0 / 3, 40, "."), ReferenceText(1.0 / 3, 40, "."));
}

}  // namespace
