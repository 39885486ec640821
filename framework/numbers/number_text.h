// Numbers as text the way the user's regional settings write them, and back.
// Texts are narrow (UTF-8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/framework/ystring.h"

// Whether `text` may be typed as a real number: blanks and tabs anywhere,
// one decimal separator ('.', ',' or the user's), a sign only at the start
// of the number or of its exponent, an exponent when allowed. An empty text
// passes; a minus right after the exponent mark always does.
bool CheckRealNumberText(std::string_view text, bool allow_negative, bool allow_exponent);
// The same with `decimal_separator` standing for the user's separator.
bool CheckRealNumberText(std::string_view text, bool allow_negative, bool allow_exponent,
                         std::string_view decimal_separator);
// CheckRealNumberText with exponents, and at least one digit.
bool IsRealNumberText(std::string_view text, bool allow_negative);
// Leading blanks, then digits only (a leading '-' when allowed); null fails.
bool IsIntegerText(const char* text, bool allow_negative);

// `value` rounded to `decimals` places, `separator` at the decimal point,
// "0" before a separator with no integer digit, "-" only when a non-zero
// digit shows; `trim_zeros` drops trailing zeros and then a trailing
// separator.
YString FormatFixed(double value, int decimals, std::string_view separator, bool trim_zeros);
// FormatFixed with the user's decimal separator.
YString FormatDouble(double value, int decimals, bool trim_zeros);

// Reads a number written with '.', ',' or the user's decimal separator
// (digit grouping is not understood: "1,234.5" reads as 1.234); the
// longest number at the start after white space, 0 when there is none.
double ParseDouble(std::string_view text);
double ParseDouble(std::string_view text, std::string_view decimal_separator);

// `value` moved away from zero by half a unit of the last of `decimals`
// places (0 moves down).
double AddRoundingHalf(double value, int decimals);
// x to the integer power n by repeated squaring; n = 0 gives 1.
double IntPower(double x, int32_t n);

// Two upper-case hexadecimal digits per byte, separated by one blank.
YString FormatHexBytes(const void* bytes, size_t count);
